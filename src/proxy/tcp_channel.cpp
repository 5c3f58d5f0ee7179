#include "proxy/tcp_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace ovix {
namespace {

using Clock = std::chrono::steady_clock;

// inet_pton only: the address is taken as written, never looked up. It needs a
// terminated text, so an embedded NUL is refused rather than cutting the address short.
bool ParseAddress(std::string_view address, int port, sockaddr_in& target) {
  if (address.find('\0') != std::string_view::npos) return false;
  target = {};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  return inet_pton(AF_INET, std::string(address).c_str(), &target.sin_addr) == 1;
}

bool WaitUntilWritable(int descriptor, std::chrono::milliseconds wait) {
  Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{descriptor, POLLOUT, 0};
    int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// A connect still pending after the wait also reads as SO_ERROR 0, hence the wait's
// own result counts too.
bool Establish(int descriptor, const sockaddr_in& target) {
  if (connect(descriptor, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
      (errno != EINPROGRESS ||
       !WaitUntilWritable(descriptor, std::chrono::milliseconds(TcpChannel::kConnectWaitMs)))) {
    return false;
  }
  int error = -1;
  socklen_t length = sizeof error;
  getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
  return error == 0;
}

bool MakeBlocking(int descriptor) {
  int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

template <typename Value>
bool SetOption(int descriptor, int option, const Value& value) {
  return setsockopt(descriptor, SOL_SOCKET, option, &value, sizeof value) == 0;
}

bool ApplyLimits(int descriptor) {
  const timeval timeout{TcpChannel::kIoTimeoutMs / 1000, TcpChannel::kIoTimeoutMs % 1000 * 1000};
  const int buffer_size = TcpChannel::kSocketBufferSize;
  return SetOption(descriptor, SO_SNDTIMEO, timeout) && SetOption(descriptor, SO_RCVTIMEO, timeout) &&
         SetOption(descriptor, SO_SNDBUF, buffer_size) && SetOption(descriptor, SO_RCVBUF, buffer_size);
}

}  // namespace

std::uint32_t TcpChannel::Connect(std::string_view address, int port) {
  Disconnect();
  sockaddr_in target;
  if (!ParseAddress(address, port, target)) return kProxyConnectFailed;
  int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor < 0) return kProxyConnectFailed;
  if (!Establish(descriptor, target) || !MakeBlocking(descriptor) || !ApplyLimits(descriptor)) {
    ::close(descriptor);
    return kProxyConnectFailed;
  }
  socket_ = descriptor;
  return 0;
}

void TcpChannel::Disconnect() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

bool TcpChannel::SendAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

long TcpChannel::ReceiveOnce(std::span<char> buffer) {
  ssize_t received;
  do {
    received = recv(socket_, buffer.data(), buffer.size(), 0);
  } while (received < 0 && errno == EINTR);
  return received;
}

}  // namespace ovix
