/*
 * Treats a proxy reply as flat text and searches it for literal tags, with no parser behind it.
 * FindElement cuts out one element's text; ReplyError applies it to the error element and reads
 * the result with ReadHexNumber, so an error number of 0 and no error look the same to its caller.
 * WithElementTextMasked works on a copy, and no state is kept between calls.
 */
#include "proxy/reply_elements.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "proxy/message_names.h"

namespace ovix {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Leading blanks, an optional 0x, then hex digits up to the first other character;
// digits beyond 32 bits wrap. Nothing when no digit follows.
std::optional<std::uint32_t> ReadHexNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (text.substr(at, 2) == "0x" || text.substr(at, 2) == "0X") {
    // The prefix is skipped only if a hex digit follows it: "0x1F" gives 31, while "0xg" is read
    // from its leading 0 and gives 0.
    if (at + 2 < text.size() && HexValue(text[at + 2]) >= 0) at += 2;
  }
  std::optional<std::uint32_t> number;
  for (; at < text.size() && HexValue(text[at]) >= 0; ++at) {
    number = number.value_or(0) << 4 | static_cast<std::uint32_t>(HexValue(text[at]));
  }
  return number;
}

}  // namespace

std::uint32_t FindElement(std::string_view reply, std::string_view name, std::string& text) {
  const std::string opening = "<" + std::string(name) + ">";
  const std::string closing = "</" + std::string(name) + ">";
  std::size_t open = reply.find(opening);
  if (open == std::string_view::npos) return kProxyNoOpeningTag;
  // Searched from the start of the reply, so a closing tag ahead of the opening one fails the
  // order check below.
  std::size_t close = reply.find(closing);
  std::size_t begin = open + opening.size();
  if (close == std::string_view::npos || close <= begin) return kProxyNoClosingTag;
  text.assign(reply.substr(begin, close - begin));
  return 0;
}

std::string WithElementTextMasked(std::string_view text, std::string_view name) {
  const std::string opening = "<" + std::string(name) + ">";
  const std::string closing = "</" + std::string(name) + ">";
  std::string masked(text);
  // Asterisks replace characters one for one, so offsets stay valid while the search goes on in
  // the changed copy.
  for (std::size_t open = masked.find(opening); open != std::string::npos;
       open = masked.find(opening, open + 1)) {
    std::size_t begin = open + opening.size();
    std::size_t close = masked.find(closing, begin);
    if (close == std::string::npos) break;
    std::fill(masked.begin() + static_cast<std::ptrdiff_t>(begin),
              masked.begin() + static_cast<std::ptrdiff_t>(close), '*');
  }
  return masked;
}

std::uint32_t ReplyError(std::string_view reply) {
  std::string text;
  if (FindElement(reply, gbk::kError, text) != 0) return 0;
  return ReadHexNumber(text).value_or(kProxyNoClosingTag);
}

}  // namespace ovix
