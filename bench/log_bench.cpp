// One record of the diagnostic log against a plain write of the same line to an open
// file: what is left over is the record's formatting, its second write, and in both
// directories the check that the day file kept open is still the one its path names.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <string>

#include "bench/bench_world.h"
#include "bench/paired_timing.h"
#include "log/diagnostic_log.h"
#include "log/log_line.h"
#include "support/temporary_directory.h"

namespace {

using namespace ovix;
using namespace ovix::bench;

void BM_LogRecord(benchmark::State& state) {
  const ovix::testing::TemporaryDirectory directory;
  RemoveProgramLog();
  setenv("XDG_STATE_HOME", directory.path().c_str(), 1);
  // Both files, whatever the user has chosen.
  unsetenv("OVIX_LOG");
  DiagnosticLog log;
  PlainLog plain(directory.path() / "plain.log");
  const std::string text(static_cast<std::size_t>(state.range(0)), 'A');
  const std::string line = FormatLogLine(LogTime{2026, 12, 22, 9, 5, 7, 42}, 1, "send", text);
  PairedTiming timing;
  for (auto _ : state) {
    timing.Library(state, [&] { log.TraceText("send", text); });
    timing.Baseline([&] { plain.Write(line); });
  }
  timing.Report(state);
  unsetenv("XDG_STATE_HOME");
  // Gigabytes, at the larger records.
  RemoveProgramLog();
}
BENCHMARK(BM_LogRecord)->Arg(8)->Arg(4096)->Arg(131072)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
