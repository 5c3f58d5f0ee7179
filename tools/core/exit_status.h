// ovix's exit status says which class of failure ended it, so that a script can tell a
// refused PIN (retrying locks the token) from a token that is not there (retrying helps).
// This table is the only statement of the classes: --help, the manual page and the
// README are made from it or checked against it.
#pragma once

#include <array>

namespace ovix::tool {

enum class ExitStatus : int {
  kSuccess = 0,
  kFailure = 1,
  kCommandLine = 2,
  kAuthentication = 3,
  kNoToken = 4,
  kProxy = 5,
  kTokenRefused = 6,
  kBadInputFile = 7,
};

struct ExitStatusClass {
  ExitStatus status;
  const char* meaning;
};

inline constexpr std::array kExitStatusClasses{
    ExitStatusClass{ExitStatus::kSuccess, "success"},
    ExitStatusClass{ExitStatus::kFailure, "any other failure"},
    ExitStatusClass{ExitStatus::kCommandLine, "the command line is wrong"},
    ExitStatusClass{ExitStatus::kAuthentication,
                    "the PIN or an authentication was refused (wrong PIN, PIN blocked, a failed external or "
                    "internal authentication)"},
    ExitStatusClass{ExitStatus::kNoToken, "no token, or the token is unreachable (not found, not open, channel lost)"},
    ExitStatusClass{ExitStatus::kProxy, "the proxy is unreachable or failing"},
    ExitStatusClass{ExitStatus::kTokenRefused, "the token refused the operation (any other status word)"},
    ExitStatusClass{ExitStatus::kBadInputFile, "an input file is missing, unreadable or malformed"},
};

// A command that an ending signal cut short, once it has cleaned up, ends as a shell
// reports a command that the signal killed.
constexpr ExitStatus InterruptedBy(int signal) { return static_cast<ExitStatus>(128 + signal); }

}  // namespace ovix::tool
