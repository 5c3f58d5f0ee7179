// One log directory: its day files, kept to a bounded number.
#pragma once

#include <string_view>

#include "log/day_file.h"
#include "log/log_directories.h"
#include "log/log_line.h"

namespace ovix {

// Appends `line` to the file of `time`'s day in `directory`: the one `kept` holds while
// it is still that file, else one opened anew after creating what is missing of the
// directory and, when its pruning mark moves to this day file, deleting the oldest day
// files. Best effort: whatever fails, or is not the user's own, loses the line and
// nothing else.
void AppendLogLine(const LogDirectory& directory, const LogTime& time, std::string_view line, KeptDayFile& kept);

}  // namespace ovix
