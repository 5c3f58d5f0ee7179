#include "log/diagnostic_log.h"

namespace ovix {

// Records are dropped until the log files are written; the callers already trace
// every exchange so that nothing changes for them when they are.
void DiagnosticLog::TraceText(std::string_view, std::string_view) {}

void DiagnosticLog::TraceHex(std::string_view, std::span<const std::uint8_t>) {}

void DiagnosticLog::TraceValue(std::string_view, std::uint32_t) {}

}  // namespace ovix
