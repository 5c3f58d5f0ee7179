#include "frame/hex_text.h"

#include <array>

namespace ovix {
namespace {

constexpr std::array<std::uint8_t, 256> MakeNibbleValues() {
  std::array<std::uint8_t, 256> values{};
  for (unsigned code = 0; code < 256; ++code) {
    values[code] = static_cast<std::uint8_t>(code >= '0' && code <= '9' ? code - '0' : (code - 55) & 0x0F);
  }
  return values;
}

// Both digits of every byte, so that a byte takes one lookup and one two-byte store.
constexpr std::array<std::array<char, 2>, 256> MakeDigitPairs() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> pairs{};
  for (unsigned byte = 0; byte < 256; ++byte) pairs[byte] = {kDigits[byte >> 4], kDigits[byte & 0x0F]};
  return pairs;
}

constexpr std::array<std::uint8_t, 256> kNibbleValues = MakeNibbleValues();
constexpr std::array<std::array<char, 2>, 256> kDigitPairs = MakeDigitPairs();

std::uint8_t NibbleValue(char digit) { return kNibbleValues[static_cast<unsigned char>(digit)]; }

}  // namespace

std::vector<std::uint8_t> HexToBytes(std::string_view digits) {
  std::vector<std::uint8_t> bytes((digits.size() + 1) / 2);
  const std::size_t whole = digits.size() / 2;
  for (std::size_t i = 0; i < whole; ++i) {
    bytes[i] = static_cast<std::uint8_t>(NibbleValue(digits[2 * i]) << 4 | NibbleValue(digits[2 * i + 1]));
  }
  if (whole < bytes.size()) bytes[whole] = static_cast<std::uint8_t>(NibbleValue(digits.back()) << 4);
  return bytes;
}

void AppendHex(std::span<const std::uint8_t> bytes, std::string& text) {
  const std::size_t start = text.size();
  text.resize(start + 2 * bytes.size());
  char* digits = text.data() + start;
  for (std::uint8_t byte : bytes) {
    *digits++ = kDigitPairs[byte][0];
    *digits++ = kDigitPairs[byte][1];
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
