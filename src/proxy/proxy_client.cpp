#include "proxy/proxy_client.h"

#include <string>
#include <array>

namespace ovix {
namespace {

// Four full receives cannot outgrow the reply limit, so the limit needs no check of
// its own; raising the call count or length would need one.
static_assert(ProxyClient::kReceiveCallsPerReply * ProxyClient::kReceiveCallLength <= kMaxReplyLength);

// Byte by byte, so that GBK bytes never pass through a locale's idea of a letter.
void UpperCaseLatinLetters(std::string& text) {
  for (char& byte : text) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - ('a' - 'A'));
  }
}

// Each receive is read as a C string, the way the proxy's other clients read it: a NUL
// ends what that receive adds to the reply.
std::string_view TextBeforeNul(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

void ProxyClient::SetAddress(std::string_view address, int port, std::string_view path) {
  const bool fits = address.size() <= kMaxSettingLength && path.size() <= kMaxSettingLength;
  address_ = fits ? address : std::string_view{};
  port_ = port;
  path_ = fits ? path : std::string_view{};
  Disconnect();
}

std::uint32_t ProxyClient::EnsureConnected() { return IsConnected() ? 0 : Connect(address_, port_); }

std::uint32_t ProxyClient::Transact(std::string body, std::string& reply) {
  if (std::uint32_t status = EnsureConnected()) return status;
  if (std::uint32_t status = PostRequest(std::move(body))) return status;
  return ReadReply(reply);
}

std::uint32_t ProxyClient::PostRequest(std::string body) {
  UpperCaseLatinLetters(body);
  std::string request = "POST " + path_ + " HTTP/1.1\r\n";
  request += "Host: " + address_ + ":" + std::to_string(port_) + "\r\n";
  request += "Content-Type: text/html;charset=GBK\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  request += body;
  trace_.TraceText("proxy http post", request);
  return SendAll(request) ? 0 : kProxySendFailed;
}

std::uint32_t ProxyClient::ReadReply(std::string& reply) {
  reply.clear();
  std::array<char, kReceiveCallLength> scratch;
  for (int call = 0; call < kReceiveCallsPerReply; ++call) {
    long received = ReceiveOnce(scratch);
    if (received < 0) return kProxyReceiveFailed;
    reply += TextBeforeNul({scratch.data(), static_cast<std::size_t>(received)});
    if (reply.find(kEndMarker) != std::string::npos) {
      trace_.TraceText("proxy http recv", reply);
      reply.erase(0, reply.find('<'));
      return 0;
    }
  }
  return kProxyReplyIncomplete;
}

}  // namespace ovix
