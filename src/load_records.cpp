#include "frame/export_support.h"
#include "library.h"
#include "log/diagnostic_log.h"
#include "log/host_program.h"

namespace ovix {
namespace {

// Tells whoever reads the log which program loaded which build. This may run before the
// library's other constructors; the log is constant-initialised for that reason.
// A host may load the library from a thread with a cancellation pending: it is acted on
// after the load, not inside a record's write.
__attribute__((constructor)) void WriteLoadRecords() {
  CancellationHeldOff held_off;
  DiagnosticLog& log = Log();
  log.TraceText("exe this dll is", HostProgramPath());
  log.TraceText("this dll version is", OVIX_VERSION_TEXT);
}

}  // namespace
}  // namespace ovix
