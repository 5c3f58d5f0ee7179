// Text set into a manual page's roff source so that it prints as written.
#pragma once

#include <string>
#include <string_view>

namespace ovix::reference {

// `text` as roff input lines: backslashes and hyphens escaped (a hyphen prints as the
// ASCII one that a shell takes, as options need), and every line that would start with
// a control character ('.' or '\'') or be blank kept as text.
std::string Roff(std::string_view text);

// The same, in bold: a command or option name.
std::string RoffBold(std::string_view text);

// The same, in italics: a value to fill in.
std::string RoffItalic(std::string_view text);

}  // namespace ovix::reference
