#include "frame/library.h"

#include "log/diagnostic_log.h"

namespace ovix {
namespace {

// One translation unit, so that construction follows declaration order and
// destruction runs in reverse: the log outlives everything that traces to it, and
// the proxy connection is closed before the device object goes.
constinit DiagnosticLog diagnostic_log;
OvixDevice device(diagnostic_log);
ProxyClient proxy(diagnostic_log);

}  // namespace

DiagnosticLog& Log() { return diagnostic_log; }
OvixDevice& Device() { return device; }
ProxyClient& Proxy() { return proxy; }

}  // namespace ovix
