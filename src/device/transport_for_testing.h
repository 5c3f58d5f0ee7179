// Lets unit tests put a scripted transport in place of the real ones.
#pragma once

#include "device/transport.h"

namespace ovix {

// nullptr restores the real transports.
void UseTransportForTesting(Transport* transport);

}  // namespace ovix
