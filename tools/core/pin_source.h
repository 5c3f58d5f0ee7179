// Where a PIN comes from: a file, standard input, the environment, or the terminal
// without echo; never the command line, where every user of the machine could read it.
#pragma once

#include <string>
#include <string_view>

#include "core/pin.h"

namespace ovix::tool {

// Asks on the controlling terminal with echo off; a ToolError when there is none.
Pin PromptSecret(std::string_view prompt);

// A PIN of 1 to 8 characters from the first of: `file` when not empty (the first line of
// a regular file, or of standard input for "-"), the variable `variable`, a prompt. The
// process is no longer dumpable from here on, so that no core file carries the PIN.
Pin ReadPin(const std::string& file, const char* variable, std::string_view prompt);

}  // namespace ovix::tool
