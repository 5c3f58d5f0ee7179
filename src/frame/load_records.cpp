#include "frame/library.h"
#include "log/diagnostic_log.h"
#include "log/host_program.h"

namespace ovix {
namespace {

// Tells whoever reads the log which program loaded which build. This may run before the
// library's other constructors; the log is constant-initialised for that reason.
__attribute__((constructor)) void WriteLoadRecords() {
  DiagnosticLog& log = Log();
  log.TraceText("exe this dll is", HostProgramPath());
  log.TraceText("this dll version is", OVIX_VERSION_TEXT);
}

}  // namespace
}  // namespace ovix
