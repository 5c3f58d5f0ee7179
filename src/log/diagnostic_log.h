// The library's dated trace of what it does with the token and the proxy: every record
// is one line in a day file of the user's state directory and one beside the program,
// or wherever OVIX_LOG says.
#pragma once

#include <atomic>

#include "log/day_file.h"
#include "log/trace_sink.h"

namespace ovix {

class DiagnosticLog final : public TraceSink {
 public:
  // Constant initialisation lets the load records use the log before any constructor
  // of the library has run.
  constexpr DiagnosticLog() = default;

  // Never fail and never throw: a record that cannot be written is lost. No lock is held
  // while writing, so a child forked while another thread writes can write too, once
  // RenewInChild has run in it.
  void TraceText(std::string_view label, std::string_view text) override;
  void TraceHex(std::string_view label, std::span<const std::uint8_t> bytes) override;
  void TraceValue(std::string_view label, std::uint32_t value) override;

  // Closes the day files, at unload; later records open and close their own.
  void ReleaseDayFiles();

  // In the child of a fork, before anything else runs there (see KeptDayFile and
  // ForgetRecordThreadInChild).
  void RenewInChild();

 private:
  template <typename Format>
  void WriteRecord(const Format& format) noexcept;

  // The first directory chosen, then the second.
  KeptDayFile day_files_[2];
  std::atomic<bool> ignored_setting_reported_{false};
};

}  // namespace ovix
