#include "core/tool_error.h"

#include "core/status_meanings.h"
#include "ovixbase.h"

namespace ovix::tool {

std::string LastErrorText() {
  char text[16] = {};
  OX_GetLastErr(text);
  return text;
}

std::uint32_t LastErrorValue() {
  const std::string text = LastErrorText();
  // "00", "09" and a token word, or eight digits of a code with its top byte set.
  const std::string digits = text.size() == 8 && !text.starts_with("09") ? text : text.substr(2);
  return digits.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
}

void FailCall(std::string_view what, int result) {
  std::string message = std::string(what) + " failed: result " + std::to_string(result) + " (" +
                        ResultMeaning(result) + "), last error " + LastErrorText();
  // -2 and -3 are decided before anything is sent: the last error is an older one's.
  if (result == -1 || result == -4) {
    const std::string meaning = StatusMeaning(result, LastErrorValue());
    if (!meaning.empty()) message += ": " + meaning;
  }
  throw ToolError(message);
}

}  // namespace ovix::tool
