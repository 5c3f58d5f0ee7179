#include "common/accept_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace ovix::sim {
namespace {

// When accepting fails for want of descriptors or memory, waiting a little lets
// connections end instead of spinning on a listener that stays readable.
constexpr int kAcceptBackOffMilliseconds = 100;

}  // namespace

void AcceptUntilStopped(int listener, int stop, const std::function<void(int socket)>& take) {
  std::array<pollfd, 2> watched{{{listener, POLLIN, 0}, {stop, POLLIN, 0}}};
  pollfd stop_only{stop, POLLIN, 0};
  for (;;) {
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    if (watched[0].revents == 0) continue;
    const int socket = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket >= 0) {
      take(socket);
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      poll(&stop_only, 1, kAcceptBackOffMilliseconds);
    }
  }
}

Acceptor::Acceptor(const std::string& server) : stop_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!stop_.valid()) throw std::runtime_error(server + ": eventfd: " + std::system_category().message(errno));
}

void Acceptor::Start(int listener, std::function<void(int socket)> take) {
  if (started_ || stopped_) return;
  thread_ = std::thread([this, listener, take = std::move(take)] { AcceptUntilStopped(listener, stop_.get(), take); });
  started_ = true;
}

bool Acceptor::Stop() {
  if (stopped_) return false;
  stopped_ = true;
  eventfd_write(stop_.get(), 1);
  if (thread_.joinable()) thread_.join();
  return true;
}

}  // namespace ovix::sim
