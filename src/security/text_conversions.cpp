/*
 * Conversions between text, hex and numbers that work on their arguments alone and keep no state
 * between calls.
 */
#include "security/text_conversions.h"

#include "frame/hex_text.h"

namespace ovix {

void WriteTextAsPaddedHex(std::string_view text, std::span<char> out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::size_t index = i / 2;
    auto byte = static_cast<unsigned char>(index < text.size() ? text[index] : ' ');
    // Even positions take the high nibble, odd ones the low: "A" (0x41) written into five
    // characters gives "41202".
    out[i] = kDigits[i % 2 == 0 ? byte >> 4 : byte & 0x0F];
  }
}

std::vector<std::uint8_t> HexToTrimmedBytes(std::string_view hex) {
  std::vector<std::uint8_t> bytes = HexToBytes(hex);
  // The shift moves a last odd digit from the high nibble to the low one: a final 0x30 becomes
  // 0x03.
  if (hex.size() % 2 != 0) bytes.back() >>= 4;
  std::size_t kept = bytes.size();
  while (kept > 1 && bytes[kept - 1] == ' ') --kept;
  bytes.resize(kept);
  return bytes;
}

std::uint64_t WrappingDecimalValue(std::string_view decimal) {
  std::size_t i = decimal.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string_view::npos) return 0;
  bool negative = decimal[i] == '-';
  if (negative || decimal[i] == '+') ++i;
  std::uint64_t value = 0;
  for (; i < decimal.size() && decimal[i] >= '0' && decimal[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(decimal[i] - '0');
  }
  // Unsigned negation wraps, so "-1" gives 2^64 - 1, the bit pattern of a signed -1.
  return negative ? 0 - value : value;
}

}  // namespace ovix
