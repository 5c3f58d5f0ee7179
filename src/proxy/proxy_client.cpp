#include "proxy/proxy_client.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "proxy/reply_elements.h"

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

bool IsSetting(std::string_view text) {
  return text.size() <= ProxyClient::kMaxSettingLength &&
         std::none_of(text.begin(), text.end(), [](char c) {
           auto byte = static_cast<unsigned char>(c);
           return byte < 0x20 || byte == 0x7F;
         });
}

std::string Traced(std::string_view text, std::string_view secret) {
  return secret.empty() ? std::string(text) : WithElementTextMasked(text, secret);
}

}  // namespace

void ProxyClient::SetAddress(std::string_view address, int port, std::string_view path) {
  const bool usable = IsSetting(address) && IsSetting(path);
  std::lock_guard guard(lock_);
  address_ = usable ? address : std::string_view{};
  port_ = port;
  path_ = usable ? path : std::string_view{};
  connection_.Disconnect();
}

std::uint32_t ProxyClient::EnsureConnected() {
  std::lock_guard guard(lock_);
  return EnsureConnectedLocked();
}

// A connection that holds anything before a request (a reply sent twice, one that came
// too late, the proxy's hang-up) is given up for a fresh one.
std::uint32_t ProxyClient::EnsureConnectedLocked() {
  return connection_.IsIdle() ? 0 : connection_.Connect(address_, port_);
}

bool ProxyClient::IsConnected() {
  std::lock_guard guard(lock_);
  return connection_.IsConnected();
}

void ProxyClient::Disconnect() {
  std::lock_guard guard(lock_);
  connection_.Disconnect();
}

void ProxyClient::ReleaseWhenIdle() {
  std::unique_lock guard(lock_, std::try_to_lock);
  if (guard.owns_lock()) connection_.Disconnect();
}

void ProxyClient::RenewLockInChild() { new (&lock_) std::mutex; }

std::uint32_t ProxyClient::Transact(std::string body, std::string& reply, SecretElements secrets) {
  std::lock_guard guard(lock_);
  std::uint32_t status = EnsureConnectedLocked();
  if (status == 0) status = PostRequest(std::move(body), secrets.in_request);
  if (status == 0) status = ReadReply(reply, secrets.in_reply);
  if (status != 0) connection_.Disconnect();
  return status;
}

std::uint32_t ProxyClient::PostRequest(std::string body, std::string_view secret) {
  UpperCaseLatinLetters(body);
  std::string request = "POST " + path_ + " HTTP/1.1\r\n";
  request += "Host: " + address_ + ":" + std::to_string(port_) + "\r\n";
  request += "Content-Type: text/html;charset=GBK\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  request += body;
  const bool sent = connection_.SendAll(request);
  // Written while the proxy works on the request rather than before it goes out, so that
  // the record adds nothing to the exchange's time.
  trace_.TraceText("proxy http post", Traced(request, secret));
  return sent ? 0 : kProxySendFailed;
}

std::uint32_t ProxyClient::ReadReply(std::string& reply, std::string_view secret) {
  reply.clear();
  std::array<char, kReceiveCallLength> scratch;
  for (int call = 0; call < kReceiveCallsPerReply; ++call) {
    long received = connection_.ReceiveOnce(scratch);
    if (received < 0) return kProxyReceiveFailed;
    reply += TextBeforeNul({scratch.data(), static_cast<std::size_t>(received)});
    if (reply.find(kEndMarker) != std::string::npos) {
      trace_.TraceText("proxy http recv", Traced(reply, secret));
      reply.erase(0, reply.find('<'));
      return 0;
    }
  }
  return kProxyReplyIncomplete;
}

}  // namespace ovix
