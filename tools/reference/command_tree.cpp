/*
 * Reads a CLI11 command tree and answers what its help would show: commands, options, value names,
 * summaries and examples. The functions keep no state and return pointers into the tree, so the
 * tree must outlive the results. A command or option whose group is empty counts as hidden and is
 * left out.
 */
#include "reference/command_tree.h"

#include <algorithm>
#include <sstream>

namespace ovix::reference {
namespace {

bool Shown(const CLI::Option* option) { return !option->get_group().empty(); }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::vector<const CLI::App*> VisibleCommands(const CLI::App& command) {
  // The overload with a filter goes through the declared subcommands; the one without arguments
  // returns those met in parsing.
  return command.get_subcommands([](const CLI::App* sub) { return !sub->get_group().empty(); });
}

std::vector<const CLI::Option*> OwnOptions(const CLI::App& command) {
  return command.get_options([](const CLI::Option* option) { return option->nonpositional() && Shown(option); });
}

std::vector<const CLI::Option*> ApplicableOptions(const CLI::App& command) {
  std::vector<const CLI::Option*> options = OwnOptions(command);
  const CLI::App* parent = command.get_parent();
  // The climb ends at the root or at the first command that does not fall through; the recursive
  // call has already gathered what the parent itself inherits.
  if (parent == nullptr || !command.get_fallthrough()) return options;
  for (const CLI::Option* inherited : ApplicableOptions(*parent)) {
    // A command's own --help stands for its parent's.
    const bool shadowed = std::any_of(options.begin(), options.end(), [inherited](const CLI::Option* own) {
      // The whole name lists must match: an own "-h, --help" hides the parent's "-h, --help", but
      // an own "--help" alone would not.
      return OptionNames(*own) == OptionNames(*inherited);
    });
    if (!shadowed) options.push_back(inherited);
  }
  return options;
}

std::vector<const CLI::Option*> Positionals(const CLI::App& command) {
  // An argument that also has a dashed name appears here and in OwnOptions.
  return command.get_options([](const CLI::Option* option) { return option->get_positional() && Shown(option); });
}

std::string CommandPath(const CLI::App& command, const std::string& program) {
  const CLI::App* parent = command.get_parent();
  // The root's own name is never read; `program` takes its place.
  return parent == nullptr ? program : CommandPath(*parent, program) + " " + command.get_name();
}

std::vector<std::string> OptionNames(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  return names;
}

std::string ValueName(const CLI::Option& option) {
  return option.get_option_text().empty() ? option.get_type_name() : option.get_option_text();
}

ValueKind ValueKindOf(const CLI::Option& option) {
  if (option.get_items_expected_max() == 0) return ValueKind::kNone;
  const std::string name = ValueName(option);
  if (EndsWith(name, "DIR")) return ValueKind::kDirectory;
  // Only the ending counts, so RECORD_FILE is a file, and so is "TEXT:FILE", a type followed by
  // its check.
  for (const char* path_name : {"FILE", "PATH", "SOCKET"}) {
    if (EndsWith(name, path_name)) return ValueKind::kFile;
  }
  return ValueKind::kWord;
}

// Without a newline find gives npos, and substr then returns the whole text.
std::string Summary(const std::string& description) { return description.substr(0, description.find('\n')); }

std::vector<std::string> FooterExamples(const std::string& footer) {
  std::istringstream lines(footer);
  std::string line;
  std::getline(lines, line);
  if (line != "Example:" && line != "Examples:") return {};
  std::vector<std::string> examples;
  while (std::getline(lines, line) && line.starts_with("  ")) examples.push_back(line.substr(2));
  // Reading stopped at the first line without the indent, so text after a blank line is not taken
  // for an example.
  return examples;
}

}  // namespace ovix::reference
