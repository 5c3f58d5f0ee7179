// Waiting on a connection's non-blocking socket together with the server's stop signal,
// so that no wait of a connection outlasts the server.
#pragma once

#include <chrono>
#include <optional>

#include "common/bytes.h"

namespace ovix::sim {

// After a call on `socket` that did not go through: true when it is worth trying again,
// which is after a signal, or once the socket reports `events` before `deadline` (none: no
// limit) and before `stop` becomes readable.
bool ReadyAgain(int socket, int stop, short events, std::optional<std::chrono::steady_clock::time_point> deadline);

// All of `bytes` out on `socket` before `deadline`; false when that cannot be.
bool SendAll(int socket, int stop, ByteView bytes, std::chrono::steady_clock::time_point deadline);

}  // namespace ovix::sim
