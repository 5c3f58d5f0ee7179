#include "reference/roff.h"

namespace ovix::reference {

std::string Roff(std::string_view text) {
  std::string roff;
  bool line_start = true;
  for (const char c : text) {
    // Before a control character or an empty line, a zero-width character keeps
    // the line text.
    if (line_start && (c == '.' || c == '\'' || c == '\n')) roff += "\\&";
    line_start = c == '\n';
    switch (c) {
      case '\\':
        roff += "\\e";
        break;
      case '-':
        roff += "\\-";
        break;
      default:
        roff += c;
    }
  }
  return roff;
}

std::string RoffBold(std::string_view text) { return "\\fB" + Roff(text) + "\\fR"; }

std::string RoffItalic(std::string_view text) { return "\\fI" + Roff(text) + "\\fR"; }

}  // namespace ovix::reference
