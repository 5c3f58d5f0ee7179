#include "common/stoppable_socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "common/milliseconds_until.h"

namespace ovix::sim {

bool ReadyAgain(int socket, int stop, short events, std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  std::array<pollfd, 2> watched{{{socket, events, 0}, {stop, POLLIN, 0}}};
  for (;;) {
    int timeout = deadline ? MillisecondsUntil(*deadline) : -1;
    if (timeout == 0) return false;
    int ready = poll(watched.data(), watched.size(), timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || watched[1].revents != 0) return false;
    if (watched[0].revents != 0) return true;
  }
}

bool SendAll(int socket, int stop, ByteView bytes, std::chrono::steady_clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
    } else if (!ReadyAgain(socket, stop, POLLOUT, deadline)) {
      return false;
    }
  }
  return true;
}

}  // namespace ovix::sim
