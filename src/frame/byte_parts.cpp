/*
 * Collects byte parts and writes them out, joined, as hex digits or as characters up to the first
 * zero.
 */
#include "frame/byte_parts.h"

#include <algorithm>

#include "frame/hex_text.h"

namespace ovix {

void ByteParts::Append(std::span<const std::uint8_t> part) {
  parts_.emplace_back(part.begin(), part.end());
  size_ += part.size();
}

void ByteParts::WriteHexText(char* text) const {
  for (const std::vector<std::uint8_t>& part : parts_) text = WriteHex(part, text);
  *text = '\0';
}

std::string ByteParts::HexText() const {
  std::string text(2 * size_, '\0');
  // The NUL lands on the one the string keeps after its characters.
  WriteHexText(text.data());
  return text;
}

void ByteParts::WriteTextToFirstZero(char* text) const {
  for (const std::vector<std::uint8_t>& part : parts_) {
    const auto zero = std::ranges::find(part, 0);
    text = std::copy(part.begin(), zero, text);
    // A zero ends the whole text, not just its part: parts 41 42 and 43 00 44 (hex) give "ABC".
    if (zero != part.end()) break;
  }
  *text = '\0';
}

}  // namespace ovix
