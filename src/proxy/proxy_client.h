// The one client of the tax service's proxy: its settings, and the HTTP exchange
// that carries every message.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "log/trace_sink.h"
#include "proxy/tcp_channel.h"

namespace ovix {

inline constexpr std::string_view kEndMarker = "<!--OVER-->";
inline constexpr std::size_t kMaxReplyLength = 66560;

// Elements of one message whose text is a secret, traced as asterisks of its length.
struct SecretElements {
  std::string_view in_request;
  std::string_view in_reply;
};

class ProxyClient {
 public:
  static constexpr std::size_t kMaxSettingLength = 255;
  static constexpr std::size_t kReceiveCallLength = 16384;
  static constexpr int kReceiveCallsPerReply = 4;

  explicit ProxyClient(TraceSink& trace) : trace_(trace) {}
  ProxyClient(const ProxyClient&) = delete;
  ProxyClient& operator=(const ProxyClient&) = delete;

  // Stores the settings and drops the connection, so that the next message connects
  // to the new address. An address or path that is too long, or that holds a control
  // character (it would end the request's lines early), leaves no proxy set.
  void SetAddress(std::string_view address, int port, std::string_view path);

  // Connects with the settings unless connected and idle. 0 or kProxyConnectFailed.
  std::uint32_t EnsureConnected();

  // One exchange: connect if needed, post `body`, read the reply into `reply` (from
  // its first "<" on). 0 or a transport code. After a failure the connection is
  // closed: whatever the proxy still sends would otherwise answer the next request.
  std::uint32_t Transact(std::string body, std::string& reply, SecretElements secrets = {});

  bool IsConnected();
  void Disconnect();

  // For the library's unloading: closes the connection unless an exchange holds it.
  void ReleaseWhenIdle();

  // In the child of a fork (see ScsiChannel::RenewLockInChild).
  void RenewLockInChild();

 private:
  std::uint32_t EnsureConnectedLocked();
  // Upper-cases the body's Latin letters, sends it behind the fixed HTTP head, then traces
  // what it sent, whether or not it went out.
  std::uint32_t PostRequest(std::string body, std::string_view secret);
  // Reads one reply, in at most four receive calls, up to and including the end
  // marker, and strips everything before its first "<".
  std::uint32_t ReadReply(std::string& reply, std::string_view secret);

  TraceSink& trace_;
  // Callers serialise their messages; the lock only keeps a disconnect, from another
  // thread or from unloading, off a connection that an exchange is using.
  std::mutex lock_;
  TcpChannel connection_;
  std::string address_;
  int port_ = 0;
  std::string path_;
};

}  // namespace ovix
