// The library's dated trace of what it does with the token and the proxy: every record
// is one line in a day file of the user's state directory and one beside the program.
#pragma once

#include "log/day_file_pruning.h"
#include "log/trace_sink.h"

namespace ovix {

class DiagnosticLog final : public TraceSink {
 public:
  // Constant initialisation lets the load records use the log before any constructor
  // of the library has run. Nothing in it needs destroying either, so it serves until
  // the process ends.
  constexpr DiagnosticLog() = default;

  // Never fail and never throw: a record that cannot be written is lost. No lock is held
  // while writing, so a child forked while another thread writes can write too.
  void TraceText(std::string_view label, std::string_view text) override;
  void TraceHex(std::string_view label, std::span<const std::uint8_t> bytes) override;
  void TraceValue(std::string_view label, std::uint32_t value) override;

 private:
  // The user's directory, then the program's.
  PruningMark pruning_[2];
};

}  // namespace ovix
