#include "core/tool_error.h"

#include "core/status_meanings.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

ExitStatus ExitStatusOf(MeaningClass meaning_class) {
  switch (meaning_class) {
    // The library refuses an argument that ovix passed on from its command line.
    case MeaningClass::kArgument: return ExitStatus::kCommandLine;
    case MeaningClass::kPin:
    case MeaningClass::kAuthentication: return ExitStatus::kAuthentication;
    case MeaningClass::kNoToken: return ExitStatus::kNoToken;
    case MeaningClass::kProxy: return ExitStatus::kProxy;
    case MeaningClass::kRefused: return ExitStatus::kTokenRefused;
    case MeaningClass::kFailure: break;
  }
  return ExitStatus::kFailure;
}

}  // namespace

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
  FailedCall call{result, LastErrorText(), ResultMeaning(result)};
  std::string message = std::string(what) + " failed: result " + std::to_string(result) + " (" + call.meaning +
                        "), last error " + call.last_error;
  // -2 and -3 are decided before anything is sent: the last error is an older one's.
  const bool status_is_its_own = result == -1 || result == -4;
  if (status_is_its_own) {
    const std::string meaning = StatusMeaning(result, LastErrorValue());
    if (!meaning.empty()) {
      message += ": " + meaning;
      call.meaning = meaning;
    }
  }
  const ExitStatus exit_status = ExitStatusOf(ClassOf(result, status_is_its_own ? LastErrorValue() : 0));
  throw ToolError(message, exit_status, std::move(call));
}

}  // namespace ovix::tool
