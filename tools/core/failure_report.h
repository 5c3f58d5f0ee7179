// How a failure ends ovix: one line on stderr, and with --json besides one JSON document
// on stdout that says the same to a script.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "core/exit_status.h"
#include "core/tool_error.h"

namespace ovix::tool {

// {"ovix_json": 1, "error": {"command", "message", "result", "last_error", "meaning",
// "exit_status"}}, the call's fields null for a failure that is not the library's.
void WriteJsonFailure(std::ostream& out, const std::string& command, const std::string& message, ExitStatus exit_status,
                      const std::optional<FailedCall>& call);

inline int ExitCode(ExitStatus exit_status) { return static_cast<int>(exit_status); }

}  // namespace ovix::tool
