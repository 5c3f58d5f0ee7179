// Manual pages made from a program's command tree: PROGRAM(1) with its options, its
// commands and what the program states about itself, and PROGRAM-COMMAND(1) for each
// command with the commands below it, as git has git-remote(1) for `git remote add`.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>
#include <vector>

namespace ovix::reference {

struct ManualEntry {
  std::string term;
  std::string text;
};

// What the tree cannot tell: the program's one-line summary and the sections of its page.
struct ProgramManual {
  std::string program;  // the name a user types
  std::string version;
  std::string date;                      // YYYY-MM-DD, see ManualDate
  std::string summary;                   // NAME's line
  std::vector<std::string> description;  // paragraphs after the program's own description
  std::vector<ManualEntry> environment;
  std::vector<ManualEntry> exit_status;
  std::vector<ManualEntry> files;
  std::vector<std::string> see_also;  // other pages, "ovix-sim(1)"
};

// The day that pages made now carry: SOURCE_DATE_EPOCH's, as reproducible builds set it,
// else today.
std::string ManualDate();

// The page of the program.
std::string ProgramPage(const CLI::App& app, const ProgramManual& manual);

// The page of one of its commands.
std::string CommandPage(const CLI::App& command, const ProgramManual& manual);

// PROGRAM.1 and PROGRAM-COMMAND.1 of every command help shows, written into `directory`;
// a std::runtime_error when one cannot be written.
void WriteManualPages(const CLI::App& app, const ProgramManual& manual, const std::filesystem::path& directory);

}  // namespace ovix::reference
