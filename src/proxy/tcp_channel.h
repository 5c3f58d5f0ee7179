// One TCP connection with the proxy's fixed time-outs and buffer sizes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ovix {

// Transport result codes of the proxy exchange.
inline constexpr std::uint32_t kProxyConnectFailed = 0x80000000;
inline constexpr std::uint32_t kProxySendFailed = 0x80010000;
inline constexpr std::uint32_t kProxyReceiveFailed = 0x80020000;
inline constexpr std::uint32_t kProxyReplyIncomplete = 0x80020009;

class TcpChannel {
 public:
  static constexpr int kConnectWaitMs = 2000;
  static constexpr int kIoTimeoutMs = 5000;
  static constexpr int kSocketBufferSize = 66560;

  TcpChannel() = default;
  TcpChannel(const TcpChannel&) = delete;
  TcpChannel& operator=(const TcpChannel&) = delete;
  virtual ~TcpChannel() { Disconnect(); }

  bool IsConnected() const { return socket_ >= 0; }

  // Connects to a dotted-decimal IPv4 address (never a host name) and the low 16 bits
  // of `port`, waiting at most 2 s; then sets the 5 s send and receive time-outs and
  // the buffer sizes. 0 or kProxyConnectFailed (not connected then).
  std::uint32_t Connect(std::string_view address, int port);

  // Closes the socket, if any. Always succeeds.
  void Disconnect();

  // Sends every byte; false as soon as a send call fails or sends nothing. Never
  // raises SIGPIPE.
  bool SendAll(std::string_view bytes);

  // One receive call into `buffer`: the count received (0 when the peer has closed),
  // or -1 when the call failed, its time-out included.
  long ReceiveOnce(std::span<char> buffer);

 private:
  int socket_ = -1;
};

}  // namespace ovix
