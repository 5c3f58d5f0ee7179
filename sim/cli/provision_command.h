// `ovix-sim provision`: adds a token to a state file and prints it as JSON.
#pragma once

#include <CLI/CLI.hpp>

namespace ovix::sim {

// The command sets `exit_status` when it has run.
void AddProvisionCommand(CLI::App& app, int& exit_status);

}  // namespace ovix::sim
