// Shell completion scripts made from a program's command tree: every command help shows,
// nested, with the options it accepts; paths where an option or argument takes one.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace ovix::reference {

// For `source <(program completion bash)` or bash-completion's completions directory.
std::string BashCompletion(const CLI::App& app, const std::string& program);

// For a directory of $fpath, as the file _PROGRAM.
std::string ZshCompletion(const CLI::App& app, const std::string& program);

// For fish's vendor_completions.d, as PROGRAM.fish.
std::string FishCompletion(const CLI::App& app, const std::string& program);

}  // namespace ovix::reference
