/*
 * Writes manual pages in roff from a command tree and the facts a ProgramManual adds.
 * WriteManualPages makes one page for the program and one for each visible command directly below
 * it; deeper commands become subsections of that command's page. The helpers append to one stream
 * in page order, so the order of calls is the order of the sections. Plain text passes through
 * Roff, RoffBold or RoffItalic once on its way out, and a string that already holds roff, such as
 * a synopsis, is written as it is.
 */
#include "reference/manual_pages.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "reference/command_tree.h"
#include "reference/roff.h"

namespace ovix::reference {
namespace {

// "ovix pin" becomes "ovix-pin", which is also the file name before ".1" and the name other pages
// refer to.
std::string PageName(const CLI::App& command, const ProgramManual& manual) {
  std::string name = CommandPath(command, manual.program);
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

// "Check the PIN." of "check the PIN": a description as a sentence of its own.
std::string Sentence(std::string text) {
  // text[0] and back() below need at least one character.
  if (text.empty()) return text;
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text.back() == '.' ? text : text + ".";
}

// A description whose first line is a summary, as a paragraph: "Check the PIN." and the
// lines after it.
std::string Paragraph(const std::string& description) {
  const std::size_t end = description.find('\n');
  // The rest starts with its newline, so the summary stays on a line of its own.
  return Sentence(Summary(description)) + (end == std::string::npos ? "" : description.substr(end));
}

std::string Upper(std::string text) {
  // The lambda takes unsigned char because std::toupper is undefined for the negative values a
  // plain char may have.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The NAME line must keep its "name \- summary" form, which whatis and apropos index.
void Title(std::ostream& page, const std::string& name, const ProgramManual& manual, const std::string& summary) {
  page << ".TH " << Roff(Upper(name)) << " 1 " << manual.date << " \"" << Roff(manual.program + " " + manual.version)
       << "\" \"User Commands\"\n"
       << ".SH NAME\n"
       << Roff(name) << " \\- " << Roff(summary) << "\n";
}

void Paragraphs(std::ostream& page, const std::vector<std::string>& paragraphs) {
  for (const std::string& paragraph : paragraphs) page << ".PP\n" << Roff(paragraph) << "\n";
}

void Entries(std::ostream& page, const std::string& section, const std::vector<ManualEntry>& entries) {
  // An empty list leaves out the heading too, so no section stands without entries.
  if (entries.empty()) return;
  page << ".SH " << section << "\n";
  for (const ManualEntry& entry : entries) page << ".TP\n" << RoffBold(entry.term) << "\n" << Roff(entry.text) << "\n";
}

// "INT in [0 - 255]" of "INT:INT in [0 - 255]": the checks that help adds to a type.
std::string ValueCheck(const CLI::Option& option) {
  const std::string type = option.get_type_name();
  const std::size_t colon = type.find(':');
  // An option text replaces the type in help, checks included, so such an option has no check to
  // report.
  return option.get_option_text().empty() && colon != std::string::npos ? type.substr(colon + 1) : "";
}

// FILE, N, or a positional argument's own name in capitals.
std::string PlaceholderOf(const CLI::Option& option) {
  if (!option.get_option_text().empty()) return option.get_option_text();
  // Without this case a positional would show its type: KEY would read TEXT.
  if (option.get_positional()) return Upper(option.get_name(true));
  const std::string type = option.get_type_name();
  // "INT:INT in [0 - 255]" gives INT, and ValueCheck gives the part after the colon. With no
  // colon, npos keeps the whole type.
  return type.substr(0, type.find(':'));
}

// The options a command's page lists: a page says once, in the program's, that every
// command takes --help.
std::vector<const CLI::Option*> PageOptions(const CLI::App& command) {
  std::vector<const CLI::Option*> options = OwnOptions(command);
  // Compares pointers, so it removes the help option whatever its names are; if the command has
  // none, nothing matches.
  std::erase(options, command.get_help_ptr());
  return options;
}

// Each entry is a .TP line, one tag line with the names and the placeholder, then the description.
// The tag must stay on a single line, as .TP takes just the next line for it.
void Options(std::ostream& page, const std::vector<const CLI::Option*>& options) {
  for (const CLI::Option* option : options) {
    page << ".TP\n";
    const std::vector<std::string> names = OptionNames(*option);
    for (std::size_t i = 0; i < names.size(); ++i) page << (i == 0 ? "" : ", ") << RoffBold(names[i]);
    if (ValueKindOf(*option) != ValueKind::kNone) page << " " << RoffItalic(PlaceholderOf(*option));
    page << "\n" << Roff(option->get_description());
    // The notes follow the description in one pair of parentheses, as in " (required; INT in [0 -
    // 255]; default 3)". The first note opens the parenthesis, and it is closed only if there was
    // a note.
    std::vector<std::string> notes;
    if (option->get_required()) notes.push_back("required");
    if (const std::string check = ValueCheck(*option); !check.empty()) notes.push_back(check);
    if (!option->get_default_str().empty()) notes.push_back("default " + option->get_default_str());
    if (!option->get_envname().empty()) notes.push_back("else " + option->get_envname() + " from the environment");
    for (std::size_t i = 0; i < notes.size(); ++i) page << (i == 0 ? " (" : "; ") << Roff(notes[i]);
    page << (notes.empty() ? "" : ")") << "\n";
  }
}

void Arguments(std::ostream& page, const CLI::App& command) {
  for (const CLI::Option* positional : Positionals(command)) {
    page << ".TP\n" << RoffItalic(PlaceholderOf(*positional)) << "\n" << Roff(positional->get_description()) << "\n";
  }
}

// "ovix [OPTIONS] pin change [OPTIONS] KEY [TEXT...]".
std::string Synopsis(const CLI::App& command, const ProgramManual& manual) {
  // The line is built as finished roff. Passing it through Roff again would print the font changes
  // as text.
  const std::string options = " [" + RoffItalic("OPTIONS") + "]";
  // Cuts the program's name and the space after it: "ovix pin change" from position 5 is "pin
  // change". The command must lie below the root, because for the root itself the position is past
  // the end and substr throws.
  std::string line = RoffBold(manual.program) + options + " " +
                     RoffBold(CommandPath(command, manual.program).substr(manual.program.size() + 1));
  if (!PageOptions(command).empty()) line += options;
  for (const CLI::Option* positional : Positionals(command)) {
    std::string argument = RoffItalic(PlaceholderOf(*positional));
    // The dots go inside the brackets, so an optional argument that repeats reads [TEXT...].
    if (positional->get_items_expected_max() > 1) argument += "...";
    line += " " + (positional->get_required() ? argument : "[" + argument + "]");
  }
  if (!VisibleCommands(command).empty()) {
    const std::string commands = RoffItalic("COMMAND");
    // Brackets mark a subcommand that may be left out, which is when the command also acts by
    // itself.
    line += " " + (command.get_require_subcommand_min() > 0 ? commands : "[" + commands + "]");
  }
  return line;
}

// The synopsis lines of the command and of every one below it that acts.
void CollectSynopses(const CLI::App& command, const ProgramManual& manual, std::vector<std::string>& lines) {
  const std::vector<const CLI::App*> below = VisibleCommands(command);
  // A command that requires a subcommand cannot run alone, so only the commands below it get
  // lines.
  if (below.empty() || command.get_require_subcommand_min() == 0) lines.push_back(Synopsis(command, manual));
  for (const CLI::App* sub : below) CollectSynopses(*sub, manual, lines);
}

void Examples(std::ostream& page, const std::vector<std::string>& examples) {
  if (examples.empty()) return;
  // Between .EX and .EE lines are not filled, so each example keeps its own line.
  page << ".SH EXAMPLES\n.EX\n";
  for (const std::string& example : examples) page << Roff(example) << "\n";
  page << ".EE\n";
}

// The examples of a command and of every command below it, each once.
void CollectExamples(const CLI::App& command, std::vector<std::string>& examples) {
  for (const std::string& example : FooterExamples(command.get_footer())) {
    // A linear search rather than a set keeps the examples in the order they were met, the
    // command's own before those below it.
    if (std::find(examples.begin(), examples.end(), example) == examples.end()) examples.push_back(example);
  }
  for (const CLI::App* sub : VisibleCommands(command)) CollectExamples(*sub, examples);
}

std::string Aliases(const CLI::App& command) {
  std::string aliases;
  // Two aliases a and b give " (also a, b)"; the leading space lets callers append the result
  // straight to the name.
  for (const std::string& alias : command.get_aliases()) aliases += (aliases.empty() ? " (also " : ", ") + alias;
  return aliases.empty() ? "" : aliases + ")";
}

// A command below the page's own: its synopsis, what it does, its options and arguments.
void Subsections(std::ostream& page, const CLI::App& command, const ProgramManual& manual) {
  // Depth first, with each command directly followed by those below it. The headings are .SS at
  // any depth, so the full path in the heading is what shows the nesting.
  for (const CLI::App* sub : VisibleCommands(command)) {
    page << ".SS " << Roff(CommandPath(*sub, manual.program) + Aliases(*sub)) << "\n"
         << Roff(Paragraph(sub->get_description())) << "\n";
    Arguments(page, *sub);
    Options(page, PageOptions(*sub));
    Subsections(page, *sub, manual);
  }
}

void SeeAlso(std::ostream& page, const std::vector<std::string>& pages) {
  page << ".SH SEE ALSO\n";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Splits "ovix-sim(1)" so that only the name is bold. An entry needs its parenthesis: without
    // one the position is npos, and the second substr throws.
    const std::size_t parenthesis = pages[i].find('(');
    page << RoffBold(pages[i].substr(0, parenthesis)) << Roff(pages[i].substr(parenthesis))
         << (i + 1 < pages.size() ? ",\n" : "\n");
  }
}

}  // namespace

std::string ManualDate() {
  const char* epoch = getenv("SOURCE_DATE_EPOCH");
  std::time_t day = std::time(nullptr);
  // A variable that is set but empty counts as unset.
  if (epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    // Rejects anything left after the digits, so "12x" fails, and a text with no digits does too,
    // as `end` then stays at its start.
    if (*end != '\0' || seconds < 0) throw std::runtime_error("SOURCE_DATE_EPOCH is not a count of seconds");
    day = static_cast<std::time_t>(seconds);
  }
  // Broken down in UTC, so that one epoch gives the same date in any time zone.
  std::tm utc{};
  gmtime_r(&day, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

std::string ProgramPage(const CLI::App& app, const ProgramManual& manual) {
  std::ostringstream page;
  Title(page, manual.program, manual, manual.summary);
  page << ".SH SYNOPSIS\n"
       << RoffBold(manual.program) << " [" << RoffItalic("OPTIONS") << "] " << RoffItalic("COMMAND") << " ["
       << RoffItalic("ARGUMENTS") << "]\n"
       << ".SH DESCRIPTION\n"
       << Roff(app.get_description()) << "\n";
  Paragraphs(page, manual.description);
  page << ".SH OPTIONS\n";
  // OwnOptions rather than PageOptions: this is the page that lists --help on behalf of the
  // commands.
  Options(page, OwnOptions(app));
  page << ".SH COMMANDS\n";
  // Filled while the commands are listed, so the command pages come first in SEE ALSO and the
  // manual's other pages follow.
  std::vector<std::string> see_also;
  for (const CLI::App* command : VisibleCommands(app)) {
    see_also.push_back(PageName(*command, manual) + "(1)");
    page << ".TP\n"
         << RoffBold(command->get_name()) << Roff(Aliases(*command)) << "\n"
         << Roff(Summary(command->get_description())) << "; see " << RoffBold(PageName(*command, manual)) << "(1)\n";
  }
  Entries(page, "ENVIRONMENT", manual.environment);
  Entries(page, "EXIT STATUS", manual.exit_status);
  Entries(page, "FILES", manual.files);
  Examples(page, FooterExamples(app.get_footer()));
  see_also.insert(see_also.end(), manual.see_also.begin(), manual.see_also.end());
  SeeAlso(page, see_also);
  return page.str();
}

// `command` must be below the root: its synopsis needs a path longer than the program's name, and
// the fallthrough test reads its parent.
std::string CommandPage(const CLI::App& command, const ProgramManual& manual) {
  std::ostringstream page;
  Title(page, PageName(command, manual), manual, Summary(command.get_description()));
  page << ".SH SYNOPSIS\n";
  std::vector<std::string> synopses;
  CollectSynopses(command, manual, synopses);
  // .br starts each further synopsis on a new line; otherwise roff would fill them into one
  // paragraph.
  for (std::size_t i = 0; i < synopses.size(); ++i) page << (i == 0 ? "" : ".br\n") << synopses[i] << "\n";
  page << ".SH DESCRIPTION\n" << Roff(Paragraph(command.get_description())) << "\n";
  for (const std::string& alias : command.get_aliases()) page << "It is also called " << RoffBold(alias) << ".\n";
  if (command.get_fallthrough() && !OwnOptions(*command.get_parent()).empty()) {
    page << "The options of " << RoffBold(manual.program) << "(1) may come before or after the command's name.\n";
  }
  Arguments(page, command);
  if (const std::vector<const CLI::Option*> options = PageOptions(command); !options.empty()) {
    page << ".SH OPTIONS\n";
    Options(page, options);
  }
  if (!VisibleCommands(command).empty()) {
    page << ".SH COMMANDS\n";
    Subsections(page, command, manual);
  }
  std::vector<std::string> examples;
  CollectExamples(command, examples);
  Examples(page, examples);
  SeeAlso(page, {manual.program + "(1)"});
  return page.str();
}

void WriteManualPages(const CLI::App& app, const ProgramManual& manual, const std::filesystem::path& directory) {
  const auto write = [&directory](const std::string& name, const std::string& text) {
    const std::filesystem::path path = directory / (name + ".1");
    // The stream creates or empties the file but not its directory, so `directory` must exist.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes the buffer, so the test after it also catches a write that fails at the very
    // end, as on a full disk.
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path.string());
  };
  write(manual.program, ProgramPage(app, manual));
  for (const CLI::App* command : VisibleCommands(app)) write(PageName(*command, manual), CommandPage(*command, manual));
}

}  // namespace ovix::reference
