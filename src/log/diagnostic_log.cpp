#include "log/diagnostic_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>

#include "frame/hex_text.h"
#include "log/host_program.h"
#include "log/log_directories.h"
#include "log/log_file.h"
#include "log/log_line.h"

namespace ovix {

void DiagnosticLog::TraceText(std::string_view label, std::string_view text) {
  Write(label, text);
}

void DiagnosticLog::TraceHex(std::string_view label, std::span<const std::uint8_t> bytes) {
  try {
    Write(label, BytesToHex(bytes));
  } catch (...) {
  }
}

void DiagnosticLog::TraceValue(std::string_view label, std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  Write(label, text);
}

void DiagnosticLog::Write(std::string_view label, std::string_view text) noexcept {
  // A record leaves nothing behind for its caller, errno included.
  const int saved_errno = errno;
  try {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const LogTime time = LocalLogTime(now);
    const std::string line = FormatLogLine(time, gettid(), label, text);
    const std::optional<LogDirectory> directories[] = {UserLogDirectory(),
                                                        ProgramLogDirectory(HostProgramPath())};
    for (std::size_t slot = 0; slot < std::size(directories); ++slot) {
      if (directories[slot]) AppendLogLine(*directories[slot], time, line, pruning_[slot]);
    }
  } catch (...) {
  }
  errno = saved_errno;
}

}  // namespace ovix
