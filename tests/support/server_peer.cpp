/*
 * Gives test servers socket input and output that a stop signal can interrupt. Receives and sends
 * first poll the connection together with the stop descriptor and then make a non-blocking call,
 * looping until done. ConnectionServer runs the accept loop on its thread with the same wait, and
 * its destructor raises the signal, joins and closes.
 */
#include "support/server_peer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace ovix::testing {
namespace {

// EAGAIN and EINTR are no failures: the callers go round and wait again.
bool Broken(ssize_t result) { return result < 0 && errno != EAGAIN && errno != EINTR; }

}  // namespace

void RequireSystemCall(bool done, const char* what) {
  if (!done) throw std::system_error(errno, std::generic_category(), what);
}

bool ServerPeer::WaitFor(short events) const {
  std::array<pollfd, 2> entries{{{descriptor_, events, 0}, {stop_, POLLIN, 0}}};
  while (poll(entries.data(), entries.size(), -1) < 0) {
    if (errno != EINTR) return false;
  }
  // The stop event is not read off, so once raised it ends later waits as well. It wins over data
  // that is ready at the same time.
  return entries[1].revents == 0;
}

bool ServerPeer::Pause(std::chrono::milliseconds interval) const {
  pollfd stop{stop_, POLLIN, 0};
  // Only a poll that runs out its time returns 0.
  return poll(&stop, 1, static_cast<int>(interval.count())) == 0;
}

std::size_t ServerPeer::ReceiveSome(std::span<std::uint8_t> buffer) const {
  for (;;) {
    if (!WaitFor(POLLIN)) return 0;
    ssize_t received = recv(descriptor_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (received == 0 || Broken(received)) return 0;
    if (received > 0) return static_cast<std::size_t>(received);
  }
}

bool ServerPeer::ReceiveAll(std::span<std::uint8_t> buffer) const {
  while (!buffer.empty()) {
    std::size_t received = ReceiveSome(buffer);
    if (received == 0) return false;
    buffer = buffer.subspan(received);
  }
  return true;
}

bool ServerPeer::Send(std::span<const std::uint8_t> bytes) const {
  while (!bytes.empty()) {
    if (!WaitFor(POLLOUT)) return false;
    // Without MSG_NOSIGNAL, a client that has hung up would kill the test program with SIGPIPE.
    ssize_t sent = send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (Broken(sent)) return false;
    if (sent > 0) bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return true;
}

bool ServerPeer::Send(std::string_view bytes) const {
  return Send(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void ServerPeer::AwaitHangUp() const {
  std::array<std::uint8_t, 4096> scratch;
  while (ReceiveSome(scratch) > 0) {
  }
}

void ConnectionServer::Start(int listener, Handler handler) {
  // Stored before anything can throw, so the destructor closes the listener even if eventfd fails.
  listener_ = listener;
  stop_ = eventfd(0, EFD_CLOEXEC);
  RequireSystemCall(stop_ >= 0, "eventfd");
  thread_ = std::thread([this, handler = std::move(handler)] {
    for (ServerPeer waiting(listener_, stop_); waiting.WaitFor(POLLIN);) {
      int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      handler(connection, stop_);
      ::close(connection);
    }
  });
}

ConnectionServer::~ConnectionServer() {
  if (thread_.joinable()) {
    // The thread uses both descriptors, so it is joined before they are closed.
    eventfd_write(stop_, 1);
    thread_.join();
  }
  if (stop_ >= 0) ::close(stop_);
  if (listener_ >= 0) ::close(listener_);
}

}  // namespace ovix::testing
