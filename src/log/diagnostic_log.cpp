/*
 * Formats each record once and appends the same text to every directory chosen for it. TraceText
 * and TraceHex hand WriteRecord a formatter, and TraceValue goes through TraceText. A directory's
 * slot number also picks its kept day file, so that file can stay open from one record to the
 * next.
 */
#include "log/diagnostic_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>

#include "log/host_program.h"
#include "log/log_directories.h"
#include "log/log_file.h"
#include "log/log_line.h"
#include "log/record_thread.h"

namespace ovix {

// A record leaves nothing behind for its caller, errno included. `format` makes the line
// from the time and thread of the record.
template <typename Format>
void DiagnosticLog::WriteRecord(const Format& format) noexcept {
  const int saved_errno = errno;
  // The method is noexcept, so an exception leaving this block, bad_alloc while building the line
  // say, would end the host process.
  try {
    const ChosenLogDirectories chosen = ChooseLogDirectories(HostProgramPath());
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const LogTime time = LocalLogTime(now);
    const pid_t thread = RecordThread();
    std::string lines = format(time, thread);
    // Once per process, so that whoever reads the log learns why it is where it is.
    if (chosen.ignored_setting != nullptr && !ignored_setting_reported_.exchange(true)) {
      // Put in front of the record, so that both lines share one stamp and one append.
      lines.insert(0, FormatLogLine(time, thread, "OVIX_LOG ignored (not off, user or an absolute path)",
                                    chosen.ignored_setting));
    }
    // With OVIX_LOG as "user" only slot 0 is filled; with "off" neither is, and the loop writes
    // nothing.
    for (std::size_t slot = 0; slot < std::size(chosen.directories); ++slot) {
      if (chosen.directories[slot]) AppendLogLine(*chosen.directories[slot], time, lines, day_files_[slot]);
    }
  } catch (...) {
  }
  errno = saved_errno;
}

void DiagnosticLog::TraceText(std::string_view label, std::string_view text) {
  WriteRecord([&](const LogTime& time, pid_t thread) { return FormatLogLine(time, thread, label, text); });
}

void DiagnosticLog::TraceHex(std::string_view label, std::span<const std::uint8_t> bytes) {
  WriteRecord([&](const LogTime& time, pid_t thread) { return FormatHexLogLine(time, thread, label, bytes); });
}

void DiagnosticLog::TraceValue(std::string_view label, std::uint32_t value) {
  // Eight digits and the terminating null take 9 bytes: 31 gives "0000001f".
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  TraceText(label, text);
}

void DiagnosticLog::ReleaseDayFiles() {
  for (KeptDayFile& day_file : day_files_) day_file.Release();
}

void DiagnosticLog::RenewInChild() {
  for (KeptDayFile& day_file : day_files_) day_file.RenewInChild();
  ForgetRecordThreadInChild();
}

}  // namespace ovix
