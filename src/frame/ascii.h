// Letter case of 8-bit text: only the Latin letters change, GBK bytes never do.
#pragma once

#include <string>
#include <string_view>

namespace ovix {

inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace ovix
