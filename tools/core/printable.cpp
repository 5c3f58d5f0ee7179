/*
 * Copies the text byte by byte, spelling control bytes out so that ESC, 0x1B, becomes four visible
 * characters; unsigned bytes keep 0x80 and up out of the below-0x20 test.
 */
#include "core/printable.h"

#include <cstdio>

namespace ovix::tool {

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const unsigned char character : text) {
    if ((character < 0x20 && character != '\t') || character == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", character);
      shown += escape;
    } else {
      shown += static_cast<char>(character);
    }
  }
  return shown;
}

}  // namespace ovix::tool
