// A command that cannot go on: its message is the one line the user sees, and the
// program ends with its exit status.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ovix::tool {

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message, int exit_status = 1)
      : std::runtime_error(message), exit_status_(exit_status) {}

  int exit_status() const { return exit_status_; }

 private:
  int exit_status_;
};

// OX_GetLastErr's text, and the value it stands for.
std::string LastErrorText();
std::uint32_t LastErrorValue();

// Throws a ToolError that names what failed, the result, the last error and what they mean.
[[noreturn]] void FailCall(std::string_view what, int result);

// The same, for any result but 0.
inline void Require(int result, std::string_view what) {
  if (result != 0) FailCall(what, result);
}

}  // namespace ovix::tool
