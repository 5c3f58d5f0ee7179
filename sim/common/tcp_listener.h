// A TCP listener on an IPv4 address, as the servers that speak TCP open theirs.
#pragma once

#include <string>

#include "common/descriptor.h"

namespace ovix::sim {

// Binds `host`:`port` (port 0 picks a free one), non-blocking and closed on exec; throws
// std::runtime_error naming `side` when it cannot.
Descriptor ListenOnTcp(const std::string& side, const std::string& host, int port);

}  // namespace ovix::sim
