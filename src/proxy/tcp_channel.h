// One TCP connection with the proxy's fixed time-outs and buffer sizes. Each time-out is
// one deadline for its whole call: signals and partial transfers never start it afresh.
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

  // Connected, with nothing unread and no hang-up waiting: between two requests a
  // connection must be silent, or what it holds would pass for the next reply.
  bool IsIdle() const;

  // Connects to a dotted-decimal IPv4 address (never a host name) and the low 16 bits
  // of `port`, waiting at most 2 s, and sets the buffer sizes. 0 or kProxyConnectFailed
  // (not connected then).
  std::uint32_t Connect(std::string_view address, int port);

  // Closes the socket, if any. Always succeeds.
  void Disconnect();

  // Sends every byte within 5 s; false when a send fails or the time is up. Never
  // raises SIGPIPE.
  bool SendAll(std::string_view bytes);

  // One receive into `buffer`, waiting at most 5 s for something to arrive: the count
  // received (0 when the peer has closed), or -1 when it failed or the time was up.
  long ReceiveOnce(std::span<char> buffer);

 private:
  int socket_ = -1;
};

}  // namespace ovix
