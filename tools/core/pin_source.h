// Where a PIN comes from: a file, the environment, or the terminal without echo; never
// the command line, where every user of the machine could read it.
#pragma once

#include <string>
#include <string_view>

namespace ovix::tool {

// The first line of `path`.
std::string ReadSecretFile(const std::string& path);

// Asks on the controlling terminal with echo off; a ToolError when there is none.
std::string PromptSecret(std::string_view prompt);

// A PIN from the first of: `file` (when not empty), the variable `variable`, a prompt.
// It must have 1 to 8 characters.
std::string ReadPin(const std::string& file, const char* variable, std::string_view prompt);

}  // namespace ovix::tool
