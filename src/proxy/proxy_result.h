// How a proxy-backed export turns a request's code and result text into its own
// result, the last error and the caller's buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/export_support.h"
#include "frame/last_error.h"
#include "proxy/tcp_channel.h"

namespace ovix {

inline int ProxyResult(std::uint32_t code) {
  SetLastError(code);
  return code == 0 ? kOk : kProxyFailed;
}

// The caller gets `text` whatever the outcome, as far as it fits; a text that does
// not fit is refused like a reply longer than the library accepts.
inline int DeliverProxyText(std::uint32_t code, std::string_view text, CallerText& out) {
  if (!out.Set(text) && code == 0) code = kProxyReplyIncomplete;
  return ProxyResult(code);
}

}  // namespace ovix
