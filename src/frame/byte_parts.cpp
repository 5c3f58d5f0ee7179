#include "frame/byte_parts.h"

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

}  // namespace ovix
