// `ovix-sim serve`: the token socket and the proxy over one state, until SIGTERM or SIGINT.
#pragma once

#include <CLI/CLI.hpp>

namespace ovix::sim {

// The command sets `exit_status` when it has run.
void AddServeCommand(CLI::App& app, int& exit_status);

}  // namespace ovix::sim
