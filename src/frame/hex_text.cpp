#include "frame/hex_text.h"

namespace ovix {
namespace {

std::uint8_t NibbleValue(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<std::uint8_t>(digit - '0');
  return static_cast<std::uint8_t>((static_cast<unsigned char>(digit) - 55) & 0x0F);
}

}  // namespace

std::vector<std::uint8_t> HexToBytes(std::string_view digits) {
  std::vector<std::uint8_t> bytes((digits.size() + 1) / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::uint8_t low = 2 * i + 1 < digits.size() ? NibbleValue(digits[2 * i + 1]) : 0;
    bytes[i] = static_cast<std::uint8_t>(NibbleValue(digits[2 * i]) << 4 | low);
  }
  return bytes;
}

void AppendHex(std::span<const std::uint8_t> bytes, std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text.reserve(text.size() + 2 * bytes.size());
  for (std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
}

std::string BytesToHex(std::span<const std::uint8_t> bytes) {
  std::string text;
  AppendHex(bytes, text);
  return text;
}

void BytesToHexString(std::span<const std::uint8_t> bytes, std::string& text) {
  text.clear();
  AppendHex(bytes, text);
}

}  // namespace ovix
