// How a subcommand is declared: a name, what it does, an example for its --help, and an
// action whose report is printed as lines or as JSON.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "core/settings.h"
#include "core/value.h"

namespace ovix::tool {

using Action = std::function<Value()>;

// A subcommand of `parent` with `example` (one or more lines) shown by its --help.
CLI::App* AddCommand(CLI::App& parent, const std::string& name, const std::string& description,
                     const std::string& example);

// Runs `action` with the settings applied when `command` is chosen, and prints its report.
void OnRun(CLI::App* command, const Settings& settings, Action action);

}  // namespace ovix::tool
