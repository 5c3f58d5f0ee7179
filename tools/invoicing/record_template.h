// A make-out record as `ovix issue` reads it, commented field by field: what a client fills
// in, and what it leaves to the token and the library.
#pragma once

#include <string>

namespace ovix::tool {

// A record of 140 bytes for invoice `type`, with `short_text` in its 12-byte text field and
// `long_text` in its 20-byte one (each cut to its field), and the type as its lead byte.
std::string RecordTemplate(int type, const std::string& short_text, const std::string& long_text);

}  // namespace ovix::tool
