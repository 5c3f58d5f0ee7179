// ovix demo: an invoicing day through the library against an ovix-sim of its own, which
// it starts and, however the day ends, stops and removes again.
#include <memory>
#include <optional>

#include "commands/commands.h"
#include "core/command.h"
#include "core/tool_error.h"
#include "demo/demo_run.h"
#include "demo/signal_watch.h"

namespace ovix::tool {

void AddDemoCommand(CLI::App& app, const Settings& settings) {
  auto simulator_program = std::make_shared<std::string>();
  auto kept_directory = std::make_shared<std::string>();
  CLI::App* demo = AddCommand(app, "demo",
                              "walk an invoicing day through the library against an ovix-sim of its own, then remove it",
                              "ovix demo\n  ovix demo --json --sim-program build/ovix-sim\n  ovix demo --keep demo-day");
  demo->add_option("--sim-program", *simulator_program, "the ovix-sim to run (else the one beside ovix, else the one on PATH)")
      ->option_text("PATH");
  demo->add_option("--keep", *kept_directory,
                   "keep the token's state, the record files and the logs in DIR, a new or empty directory, made "
                   "private; only ovix-sim is stopped")
      ->option_text("DIR");
  OnRun(demo, settings, [&settings, simulator_program, kept_directory] {
    std::optional<Value> report;
    {
      SignalWatch watch;
      try {
        report = RunDemo(settings, *simulator_program, *kept_directory);
      } catch (const Interrupted&) {
        // Everything is stopped and removed by now; the exit follows below.
      }
    }
    // Looked at once the handlers are gone, so that no signal falls between.
    if (const int signal = ReceivedSignal(); signal != 0) {
      const std::string directory = kept_directory->empty() ? "its directory removed" : "its directory kept";
      throw ToolError(std::string(Interrupted(signal).what()) + ": ovix-sim stopped and " + directory,
                      InterruptedBy(signal));
    }
    return *report;
  });
}

}  // namespace ovix::tool
