// The token's and the proxy's texts are GBK. People read them in their locale's
// character set and scripts read JSON, which is UTF-8: both get them converted, and
// what is not GBK shows as what it is.
#pragma once

#include <string>
#include <string_view>

namespace ovix::tool {

// How lines for people carry a GBK text: converted when the locale's character set is
// UTF-8, else as the bytes came.
enum class LineCharset { kAsGiven, kUtf8 };

// From the environment's locale (LC_ALL, LC_CTYPE, LANG), without changing this
// process's own.
LineCharset LocaleLineCharset();

struct ConvertedText {
  std::string text;
  bool exact = true;  // false when a byte began no GBK character
};

// `bytes` as GBK in UTF-8; each byte that begins no GBK character becomes `stand_in`, or
// \xhh when `stand_in` is empty.
ConvertedText GbkToUtf8(std::string_view bytes, std::string_view stand_in);

}  // namespace ovix::tool
