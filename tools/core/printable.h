// Text from a token or a proxy, made safe to print on a terminal: a control byte in it
// could otherwise retitle the window, clear the screen or move the cursor.
#pragma once

#include <string>
#include <string_view>

namespace ovix::tool {

// `text` with every byte below 0x20 but tab, and 0x7F, written as \xhh; bytes from 0x80
// up stay as they are, for GBK text.
std::string Printable(std::string_view text);

}  // namespace ovix::tool
