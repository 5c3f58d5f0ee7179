#include "proxy/tcp_channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "frame/deadline.h"

namespace ovix {
namespace {

// inet_pton only: the address is taken as written, never looked up. It needs a
// terminated text, so an embedded NUL is refused rather than cutting the address short.
bool ParseAddress(std::string_view address, int port, sockaddr_in& target) {
  if (address.find('\0') != std::string_view::npos) return false;
  target = {};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  return inet_pton(AF_INET, std::string(address).c_str(), &target.sin_addr) == 1;
}

// A connect still pending after the wait also reads as SO_ERROR 0, hence the wait's
// own result counts too.
bool Establish(int descriptor, const sockaddr_in& target) {
  if (connect(descriptor, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
      (errno != EINPROGRESS ||
       !WaitForDescriptor(descriptor, POLLOUT, Deadline(std::chrono::milliseconds(TcpChannel::kConnectWaitMs))))) {
    return false;
  }
  int error = -1;
  socklen_t length = sizeof error;
  getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
  return error == 0;
}

bool SetBufferSizes(int descriptor) {
  const int size = TcpChannel::kSocketBufferSize;
  return setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0 &&
         setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0;
}

const std::chrono::milliseconds kIoTimeout(TcpChannel::kIoTimeoutMs);

}  // namespace

std::uint32_t TcpChannel::Connect(std::string_view address, int port) {
  Disconnect();
  sockaddr_in target;
  if (!ParseAddress(address, port, target)) return kProxyConnectFailed;
  int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor < 0) return kProxyConnectFailed;
  // The socket stays non-blocking: every wait on it is a poll against a deadline.
  if (!Establish(descriptor, target) || !SetBufferSizes(descriptor)) {
    ::close(descriptor);
    return kProxyConnectFailed;
  }
  socket_ = descriptor;
  return 0;
}

bool TcpChannel::IsIdle() const {
  pollfd entry{socket_, POLLIN, 0};
  return socket_ >= 0 && poll(&entry, 1, 0) == 0;
}

void TcpChannel::Disconnect() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

bool TcpChannel::SendAll(std::string_view bytes) {
  Deadline deadline(kIoTimeout);
  while (!bytes.empty()) {
    ssize_t sent = send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent == 0 || !ReadyForRetry(errno, socket_, POLLOUT, deadline)) {
      return false;
    }
  }
  return true;
}

long TcpChannel::ReceiveOnce(std::span<char> buffer) {
  Deadline deadline(kIoTimeout);
  for (;;) {
    ssize_t received = recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (received >= 0) return received;
    if (!ReadyForRetry(errno, socket_, POLLIN, deadline)) return -1;
  }
}

}  // namespace ovix
