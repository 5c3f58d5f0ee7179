// 8-bit text as bytes and its letter case: only the Latin letters change, GBK bytes
// never do.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ovix {

// The bytes of a text, as checksums read them.
inline std::span<const std::uint8_t> TextBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace ovix
