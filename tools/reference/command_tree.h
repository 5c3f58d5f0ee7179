// The parts of a CLI11 command tree that its help shows, for the writers of manual pages
// and shell completions: they walk the same tree the parser does, so a command added
// anywhere appears in both by itself.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace ovix::reference {

// The subcommands that help lists (a command in no group is hidden).
std::vector<const CLI::App*> VisibleCommands(const CLI::App& command);

// The options named with dashes that `command` accepts and help shows: its own and, where
// it falls through, its parents'.
std::vector<const CLI::Option*> ApplicableOptions(const CLI::App& command);

// Its own options named with dashes, as its help lists them.
std::vector<const CLI::Option*> OwnOptions(const CLI::App& command);

// Its positional arguments, in order.
std::vector<const CLI::Option*> Positionals(const CLI::App& command);

// "ovix pin change": the program's name and the words that choose `command`.
std::string CommandPath(const CLI::App& command, const std::string& program);

// Every option name, "-h" and "--help" alike.
std::vector<std::string> OptionNames(const CLI::Option& option);

// What an option's value, or a positional argument, is named in help: FILE, N, TEXT.
std::string ValueName(const CLI::Option& option);

enum class ValueKind { kNone, kWord, kFile, kDirectory };

// What a shell offers for the option's value: none for a flag; a path where the value
// is named as one (FILE, RECORD_FILE, PATH, SOCKET; DIR for a directory); else nothing.
ValueKind ValueKindOf(const CLI::Option& option);

// A description's first line, its summary: a description may go on below it.
std::string Summary(const std::string& description);

// The example command lines of a footer that opens with "Example:" or "Examples:" and
// gives one example a line, indented by two spaces.
std::vector<std::string> FooterExamples(const std::string& footer);

}  // namespace ovix::reference
