// The library's process-wide objects.
#pragma once

#include "device/ovix_device.h"

namespace ovix {

OvixDevice& Device();

}  // namespace ovix
