// A server's listener loop: each accepted connection is handed on, until the server stops.
#pragma once

#include <functional>

namespace ovix::sim {

// Accepts on `listener` until `stop` becomes readable. `take` receives each connection's
// socket, non-blocking and closed on exec, and owns it from then on.
void AcceptUntilStopped(int listener, int stop, const std::function<void(int socket)>& take);

}  // namespace ovix::sim
