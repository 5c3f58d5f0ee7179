// A command that cannot go on: its message is the one line the user sees, and the
// program ends with the exit status of its class.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/exit_status.h"

namespace ovix::tool {

// What a failed library call left: its result, OX_GetLastErr's text and what they mean.
struct FailedCall {
  int result = 0;
  std::string last_error;
  std::string meaning;
};

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message, ExitStatus exit_status = ExitStatus::kFailure,
                     std::optional<FailedCall> call = std::nullopt)
      : std::runtime_error(message), exit_status_(exit_status), call_(std::move(call)) {}

  ExitStatus exit_status() const { return exit_status_; }
  // Only for a failure of the library's.
  const std::optional<FailedCall>& call() const { return call_; }

 private:
  ExitStatus exit_status_;
  std::optional<FailedCall> call_;
};

// An argument that ovix itself refuses before anything is asked of the token or proxy.
class CommandLineError : public ToolError {
 public:
  explicit CommandLineError(const std::string& message) : ToolError(message, ExitStatus::kCommandLine) {}
};

// A file or standard input given to read from that is missing, unreadable or malformed.
class InputFileError : public ToolError {
 public:
  explicit InputFileError(const std::string& message) : ToolError(message, ExitStatus::kBadInputFile) {}
};

// OX_GetLastErr's text, and the value it stands for.
std::string LastErrorText();
std::uint32_t LastErrorValue();

// Throws a ToolError that names what failed, the result, the last error and what they
// mean, with the exit status of the failure's class.
[[noreturn]] void FailCall(std::string_view what, int result);

// The same, for any result but 0.
inline void Require(int result, std::string_view what) {
  if (result != 0) FailCall(what, result);
}

}  // namespace ovix::tool
