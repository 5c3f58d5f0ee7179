/*
 * Converts between bytes and hex text, two digits per byte with the high half first. IsHex guards
 * both parsers, so the standard number functions never see a sign, a space or a prefix.
 */
#include "core/hex.h"

#include <cctype>

#include "core/tool_error.h"

namespace ovix::tool {

// Empty text passes: FromHex makes no bytes of it, while HexNumber has to test for it separately.
bool IsHex(std::string_view text) {
  for (unsigned char character : text) {
    if (!std::isxdigit(character)) return false;
  }
  return true;
}

std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * bytes.size());
  for (std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::vector<std::uint8_t> FromHex(std::string_view text, std::string_view what) {
  if (!IsHex(text) || text.size() % 2 != 0) {
    throw CommandLineError(std::string(what) + " is not hex text of whole bytes");
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t at = 0; at < text.size(); at += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(text.substr(at, 2)), nullptr, 16)));
  }
  return bytes;
}

// The offset counts characters, the count bytes: ("01A2FF", 2, 2) reads "A2FF", which is 41727.
std::uint64_t HexNumber(std::string_view text, std::size_t offset, std::size_t count) {
  if (offset > text.size()) return 0;
  const std::string_view digits = text.substr(offset, 2 * count);
  if (digits.empty() || !IsHex(digits)) return 0;
  return std::stoull(std::string(digits), nullptr, 16);
}

}  // namespace ovix::tool
