// Taking elements out of a proxy reply. Only the first opening and the first closing
// tag of a name count; nesting and attributes mean nothing here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ovix {

inline constexpr std::uint32_t kProxyNoClosingTag = 0x80020003;  // or empty, or out of order
inline constexpr std::uint32_t kProxyNoOpeningTag = 0x80020004;

// Copies the text between "<name>" and "</name>" into `text`. 0 or a search code.
std::uint32_t FindElement(std::string_view reply, std::string_view name, std::string& text);

// `text` with the text of every "<name>...</name>" turned into asterisks of its length,
// for the log: what FindElement would take out of it never appears.
std::string WithElementTextMasked(std::string_view text, std::string_view name);

// The proxy's error number when the reply carries an error element: its text read as
// hex. 0 when there is none, or its number is 0. An error whose text holds no number
// is kProxyNoClosingTag: the proxy said something went wrong, only not what.
std::uint32_t ReplyError(std::string_view reply);

}  // namespace ovix
