// The library's process-wide objects.
#pragma once

#include "device/ovix_device.h"
#include "proxy/proxy_client.h"

namespace ovix {

class DiagnosticLog;

DiagnosticLog& Log();
OvixDevice& Device();
ProxyClient& Proxy();

}  // namespace ovix
