#include "log/diagnostic_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>

#include "log/host_program.h"
#include "log/log_directories.h"
#include "log/log_file.h"
#include "log/log_line.h"

namespace ovix {

namespace {

// A record leaves nothing behind for its caller, errno included. `format` makes the
// line from the time and thread of the record.
template <typename Format>
void WriteRecord(PruningMark (&pruning)[2], const Format& format) noexcept {
  const int saved_errno = errno;
  try {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const LogTime time = LocalLogTime(now);
    const std::string line = format(time, gettid());
    const std::optional<LogDirectory> directories[] = {UserLogDirectory(),
                                                        ProgramLogDirectory(HostProgramPath())};
    for (std::size_t slot = 0; slot < std::size(directories); ++slot) {
      if (directories[slot]) AppendLogLine(*directories[slot], time, line, pruning[slot]);
    }
  } catch (...) {
  }
  errno = saved_errno;
}

}  // namespace

void DiagnosticLog::TraceText(std::string_view label, std::string_view text) {
  WriteRecord(pruning_, [&](const LogTime& time, pid_t thread) { return FormatLogLine(time, thread, label, text); });
}

void DiagnosticLog::TraceHex(std::string_view label, std::span<const std::uint8_t> bytes) {
  WriteRecord(pruning_,
              [&](const LogTime& time, pid_t thread) { return FormatHexLogLine(time, thread, label, bytes); });
}

void DiagnosticLog::TraceValue(std::string_view label, std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  TraceText(label, text);
}

}  // namespace ovix
