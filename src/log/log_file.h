// One log directory: its day files, kept to a bounded number.
#pragma once

#include <string>
#include <string_view>

#include "log/log_line.h"

namespace ovix {

// Appends `line` with a single write to the file of `time`'s day in `directory`, after
// creating the directory with its parents and deleting the oldest file when there are
// too many. Best effort: whatever fails loses the line and nothing else.
void AppendLogLine(const std::string& directory, const LogTime& time, std::string_view line);

}  // namespace ovix
