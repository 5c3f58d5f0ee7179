// `ovix-sim manual DIR`: the build writes ovix-sim's manual pages with it; help lists it
// nowhere.
#pragma once

#include <CLI/CLI.hpp>

namespace ovix::sim {

// The command sets `exit_status` when it has run.
void AddManualCommand(CLI::App& app, int& exit_status);

}  // namespace ovix::sim
