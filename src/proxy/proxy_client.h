// The one client of the tax service's proxy: its settings, and the HTTP exchange
// that carries every message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "log/trace_sink.h"
#include "proxy/tcp_channel.h"

namespace ovix {

inline constexpr std::string_view kEndMarker = "<!--OVER-->";
inline constexpr std::size_t kMaxReplyLength = 66560;

class ProxyClient : public TcpChannel {
 public:
  static constexpr std::size_t kMaxSettingLength = 255;
  static constexpr std::size_t kReceiveCallLength = 16384;
  static constexpr int kReceiveCallsPerReply = 4;

  explicit ProxyClient(TraceSink& trace) : trace_(trace) {}

  // Stores the settings and drops the connection, so that the next message connects
  // to the new address.
  void SetAddress(std::string_view address, int port, std::string_view path);

  // Connects with the settings when not connected. 0 or kProxyConnectFailed.
  std::uint32_t EnsureConnected();

  // One exchange: connect if needed, post `body`, read the reply into `reply`
  // (from its first "<" on). 0 or a transport code.
  std::uint32_t Transact(std::string body, std::string& reply);

  // Upper-cases the body's Latin letters, sends it behind the fixed HTTP head.
  // 0 or kProxySendFailed; the connection stays as it is either way.
  std::uint32_t PostRequest(std::string body);

  // Reads one reply, in at most four receive calls, up to and including the end
  // marker, and strips everything before its first "<". 0, kProxyReceiveFailed or
  // kProxyReplyIncomplete.
  std::uint32_t ReadReply(std::string& reply);

 private:
  TraceSink& trace_;
  std::string address_;
  int port_ = 0;
  std::string path_;
};

}  // namespace ovix
