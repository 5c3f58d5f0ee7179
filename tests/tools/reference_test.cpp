// ovix's account of itself as users and the build meet it: --version, help, completion
// and the manual pages, all made from the command tree, and the exit status classes
// wherever they are shown.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "tools/ovix_runner.h"

namespace ovix::tool_tests {
namespace {

namespace fs = std::filesystem;

// A status of -1 stands both for a shell that could not be started and for one that did not exit
// by itself, so a test that expects 0 fails in either case.
struct ShellOutcome {
  int exit_status = -1;
  std::string out;  // standard output and standard error
};

// Runs `command` with sh; its standard error joins its output.
ShellOutcome Shell(const std::string& command) {
  ShellOutcome outcome;
  // The parentheses make the redirection cover the whole command. In "man -l page | col -b" a bare
  // 2>&1 at the end would belong to col alone, and what man complains of would be missing from the
  // outcome.
  FILE* pipe = popen(("(" + command + ") 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  // Reads to the end of the output before pclose, so that the command is not cut off while it
  // still writes. Appending by count keeps NUL bytes.
  for (std::size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.out.append(buffer, read);
  const int status = pclose(pipe);
  // pclose gives a wait status, not an exit status: it has to be unpacked, and a shell ended by a
  // signal has no exit status at all.
  outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// The name goes into the shell command unquoted, so it must be a plain word.
bool Installed(const std::string& program) { return Shell("command -v " + program + " >/dev/null").exit_status == 0; }

// Owns a fresh directory for the life of the object and removes it with everything in it. As a
// fixture's member it gives each test a directory of its own.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    // mkdtemp writes the unique name over the six X's in place, which is why the pattern is a
    // string that can be changed and not a constant.
    std::string pattern = (fs::temp_directory_path() / "ovix-reference-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TemporaryDirectory() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that cannot be opened reads as empty text, so a search in it finds nothing and the test
// that asked fails there.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Returns a std::string so that the tests can join it to literals with +.
std::string Meaning(const tool::ExitStatusClass& exit_class) { return exit_class.meaning; }
int Status(const tool::ExitStatusClass& exit_class) { return static_cast<int>(exit_class.status); }

// The whole output is compared, so a further line would fail too. canonical follows the links to
// the real file, the path that --version is expected to print.
TEST(OvixVersion, NamesOvixAndTheLibraryItLoaded) {
  const OvixOutcome outcome = RunOvix({"--version"});
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, std::string("ovix ") + OVIX_VERSION_TEXT + "\nlibovixbase " + OVIX_VERSION_TEXT + " (" +
                             fs::canonical(OVIX_LIBRARY_FILE).string() + ")\n");
}

// The version is the loaded file's, not the one ovix was built against.
TEST(OvixVersion, IsReadFromTheLibraryActuallyLoaded) {
  const TemporaryDirectory directory;
  const fs::path other = directory.path() / "libovixbase.so.1.7.0.42";
  fs::copy_file(fs::canonical(OVIX_LIBRARY_FILE), other);
  // The loader looks for the library by this shorter name in LD_LIBRARY_PATH. The link's target is
  // a bare file name, which resolves in the link's own directory, and the output must name the
  // file behind the link.
  fs::create_symlink(other.filename(), directory.path() / "libovixbase.so.1");
  const OvixOutcome outcome = RunOvix({"--version"}, {{"LD_LIBRARY_PATH", directory.path().string()}});
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("\nlibovixbase 1.7.0.42 (" + other.string() + ")\n"), std::string::npos) << outcome.out;
}

// Runs each command's help both ways and compares them: for {"pin", "change"} these are "ovix help
// pin change" and "ovix pin change --help". The empty entry stands for ovix itself, "ovix help"
// against "ovix --help".
TEST(OvixHelp, IsTheHelpOfTheNamedCommand) {
  const std::vector<std::vector<std::string>> commands = {
      {}, {"pin"}, {"pin", "change"}, {"open"}, {"proxy", "encrypt"}, {"help"}, {"completion"}};
  for (const std::vector<std::string>& words : commands) {
    std::vector<std::string> help = {"help"};
    help.insert(help.end(), words.begin(), words.end());
    std::vector<std::string> option = words;
    option.push_back("--help");
    const OvixOutcome by_command = RunOvix(help);
    const OvixOutcome by_option = RunOvix(option);
    EXPECT_EQ(by_command.exit_status, 0) << by_command.err;
    // Without this check two empty outputs would count as equal help.
    EXPECT_FALSE(by_command.out.empty());
    EXPECT_EQ(by_command.out, by_option.out) << ::testing::PrintToString(words);
  }
}

// The last case names two commands that both exist, but pin is not a command under status, so the
// path as a whole is unknown.
TEST(OvixHelp, AnUnknownCommandIsACommandLineError) {
  // manual is the build's, hidden from help.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"help", "bogus"}, {"help", "pin", "bogus"}, {"help", "manual"}, {"help", "status", "pin"}}) {
    const OvixOutcome outcome = RunOvix(words);
    EXPECT_EQ(outcome.exit_status, 2) << ::testing::PrintToString(words);
    EXPECT_TRUE(outcome.out.empty()) << outcome.out;
    EXPECT_TRUE(outcome.err.starts_with("ovix: help: there is no command \"ovix ")) << outcome.err;
    // The first newline is also the last character, so the error is exactly one line.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  }
}

// Saves the completion script of each shell under the shell's name, and beside them a file and a
// directory for the path cases to find.
class OvixCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* shell : {"bash", "zsh", "fish"}) {
      const OvixOutcome outcome = RunOvix({"completion", shell});
      ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
      // The unnamed stream closes at the end of the statement, so the script is complete on disk
      // before a shell reads it.
      std::ofstream(directory_.path() / shell) << outcome.out;
    }
    std::ofstream(directory_.path() / "pin.txt") << "1234\n";
    fs::create_directory(directory_.path() / "states");
  }

  // What bash offers for the last of `words`, as it would after a tab.
  std::string BashCompletes(const std::string& words) const {
    // The script stands in for the shell at a tab. read splits the words but drops a blank at the
    // end, so the line after it adds the empty word that a tab would complete there: "ovix
    // completion " becomes ovix, completion and an empty word, with COMP_CWORD 2. _ovix then
    // leaves its offers in COMPREPLY, which echo joins with blanks.
    const fs::path script = directory_.path() / "complete.sh";
    std::ofstream(script) << "source " << (directory_.path() / "bash").string() << "\n"
                          << "read -ra COMP_WORDS <<< \"$1\"\n"
                          << "[[ $1 == *' ' ]] && COMP_WORDS+=('')\n"
                          << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                          << "_ovix\n"
                          << "echo \"${COMPREPLY[*]}\"\n";
    // The words travel in single quotes as one argument, so they must not contain a single quote
    // themselves.
    const ShellOutcome outcome = Shell("bash " + script.string() + " '" + words + "'");
    EXPECT_EQ(outcome.exit_status, 0) << outcome.out;
    // echo ends its line even when there is nothing to offer, so no offers come back as an empty
    // string.
    return outcome.out.substr(0, outcome.out.find('\n'));
  }

  TemporaryDirectory directory_;
};

TEST_F(OvixCompletion, BashCompletesCommandsOptionsAndPaths) {
  const std::string here = directory_.path().string();
  struct Case {
    std::string words;
    std::string offered;
  };
  // Offers are compared as one joined string, so their order counts too: "check change" would not
  // match "change check".
  const std::vector<Case> cases = {
      {"ovix to", "token-crypt"},
      {"ovix m", "manage md5"},  // not the build's hidden manual
      {"ovix pin c", "check change"},
      {"ovix pin change --new", "--new-pin-file"},
      {"ovix status --js", "--json"},  // the program's options after a command
      {"ovix --json pin ch", "check change"},
      {"ovix --pin-file " + here + "/pin.txt pin ch", "check change"},  // past an option's value
      {"ovix --pin-file " + here + "/pi", here + "/pin.txt"},
      {"ovix --sim " + here + "/st", here + "/states"},
      {"ovix issue --type 4 " + here + "/pi", here + "/pin.txt"},  // the record file
      {"ovix --application ", ""},                                 // a number, not a file
      {"ovix clock set 20261222093000 --t", "--type"},
      {"ovix completion ", ""},
  };
  for (const Case& test : cases) EXPECT_EQ(BashCompletes(test.words), test.offered) << test.words;
}

// With -n the shell reads the script and reports syntax errors without running it. One of the two
// shells is enough for the test to count; it is skipped only when both are missing.
TEST_F(OvixCompletion, ZshAndFishScriptsParse) {
  bool checked = false;
  for (const char* shell : {"zsh", "fish"}) {
    if (!Installed(shell)) continue;
    const ShellOutcome outcome = Shell(std::string(shell) + " -n " + (directory_.path() / shell).string());
    EXPECT_EQ(outcome.exit_status, 0) << shell << ": " << outcome.out;
    EXPECT_TRUE(outcome.out.empty()) << shell << ": " << outcome.out;
    checked = true;
  }
  if (!checked) GTEST_SKIP() << "neither zsh nor fish is installed";
}

// The sections a page renders with man, in order, and its text.
struct RenderedPage {
  std::vector<std::string> sections;
  std::string text;
};

// The width of 200 keeps long lines from being wrapped, since the tests look for whole lines of
// text, and col -b takes out the backspaces that overstriking leaves.
RenderedPage Render(const fs::path& page) {
  const ShellOutcome outcome = Shell("MANWIDTH=200 man -l " + page.string() + " | col -b");
  EXPECT_EQ(outcome.exit_status, 0) << page << ": " << outcome.out;
  RenderedPage rendered{{}, outcome.out};
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) {
    // man prints section headings at the left margin and indents what is under them. The running
    // header also starts there, but it carries the page's name with (1) and is left out. The cast
    // is needed because isupper is undefined for negative values, which bytes beyond ASCII can be
    // as plain char.
    if (!line.empty() && std::isupper(static_cast<unsigned char>(line[0])) && line.find("(1)") == std::string::npos) {
      rendered.sections.push_back(line);
    }
  }
  return rendered;
}

// Both programs write their pages into the same directory before each test, so Pages covers the
// pages of ovix and of ovix-sim alike.
class ManualPages : public ::testing::Test {
 protected:
  void SetUp() override {
    const OvixOutcome ovix = RunOvix({"manual", directory_.path().string()});
    ASSERT_EQ(ovix.exit_status, 0) << ovix.err;
    const ShellOutcome sim = Shell(std::string(OVIX_SIM_PROGRAM) + " manual " + directory_.path().string());
    ASSERT_EQ(sim.exit_status, 0) << sim.out;
  }

  std::vector<fs::path> Pages() const {
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(directory_.path())) pages.push_back(entry.path());
    return pages;
  }

  TemporaryDirectory directory_;
};

TEST_F(ManualPages, RenderWithoutWarnings) {
  // mandoc is an extra check where it is installed; groff is required.
  const bool lint = Installed("mandoc");
  for (const fs::path& page : Pages()) {
    // -z suppresses the formatted page and -ww turns on every warning, so whatever is still
    // printed is a complaint. The output is checked besides the status, because a warning alone
    // does not make groff fail.
    const ShellOutcome groff = Shell("groff -man -Tutf8 -ww -z " + page.string());
    EXPECT_EQ(groff.exit_status, 0) << page;
    EXPECT_TRUE(groff.out.empty()) << page << ": " << groff.out;
    if (!lint) continue;
    // Its style checks would have a date and an .Os; the warnings are the faults.
    const ShellOutcome mandoc = Shell("mandoc -Tlint -Wwarning " + page.string());
    EXPECT_EQ(mandoc.exit_status, 0) << page << ": " << mandoc.out;
  }
}

TEST_F(ManualPages, OvixHasEverySectionAndAPagePerCommand) {
  const RenderedPage ovix = Render(directory_.path() / "ovix.1");
  EXPECT_EQ(ovix.sections, (std::vector<std::string>{"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS",
                                                     "ENVIRONMENT", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"}));
  // The newline on either side and the seven blanks of indentation show that the name is an entry
  // of its own and not just a word in a paragraph.
  for (const char* variable : {"OVIX_TOKEN_SIM", "OVIX_PROXY", "OVIX_PIN", "OVIX_NEW_PIN", "OVIX_LOG"}) {
    EXPECT_NE(ovix.text.find("\n       " + std::string(variable) + "\n"), std::string::npos) << variable;
  }
  for (const tool::ExitStatusClass& exit_class : tool::kExitStatusClasses) {
    // With a status of one digit, the six blanks fill the column of seven that the number starts.
    EXPECT_NE(ovix.text.find("\n       " + std::to_string(Status(exit_class)) + "      " + Meaning(exit_class)),
              std::string::npos)
        << Meaning(exit_class);
  }
  EXPECT_NE(ovix.text.find("/usr/lib/udev/rules.d/60-ovix-token.rules"), std::string::npos);
  // Each example on a line of its own.
  EXPECT_NE(ovix.text.find("\n       ovix demo\n       OVIX_TOKEN_SIM="), std::string::npos) << ovix.text;
  for (const char* command : {"issue", "token-crypt", "pin", "proxy", "demo", "help", "completion"}) {
    const fs::path page = directory_.path() / ("ovix-" + std::string(command) + ".1");
    ASSERT_TRUE(fs::exists(page)) << page;
    const RenderedPage rendered = Render(page);
    EXPECT_EQ(rendered.sections.front(), "NAME") << page;
    EXPECT_NE(std::find(rendered.sections.begin(), rendered.sections.end(), "EXAMPLES"), rendered.sections.end())
        << page;
    EXPECT_EQ(rendered.sections.back(), "SEE ALSO") << page;
  }
  // The manual command is hidden from users, so it must not get a page either.
  EXPECT_FALSE(fs::exists(directory_.path() / "ovix-manual.1"));
}

TEST_F(ManualPages, ACommandsPageHasItsCommandsOptionsAndExamples) {
  const RenderedPage pin = Render(directory_.path() / "ovix-pin.1");
  // The list is exact: pin itself has no OPTIONS section. Its commands' options stand below
  // subheadings such as "ovix pin change", which are indented by three blanks and so are not
  // counted as sections.
  EXPECT_EQ(pin.sections,
            (std::vector<std::string>{"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "EXAMPLES", "SEE ALSO"}));
  for (const char* text :
       {"\n       ovix [OPTIONS] pin change [OPTIONS]\n", "\n   ovix pin change\n", "\n       --new-pin-file FILE\n",
        "\n       ovix pin change --pin-file old.txt --new-pin-file new.txt\n"}) {
    EXPECT_NE(pin.text.find(text), std::string::npos) << text << pin.text;
  }
  const RenderedPage query = Render(directory_.path() / "ovix-query.1");
  // Two examples must follow each other directly, each on its own line and not run together as
  // filled text.
  EXPECT_NE(query.text.find("\n       ovix query --type 4 --date 20261222\n       ovix query --type 4 --from"),
            std::string::npos)
      << query.text;
}

TEST_F(ManualPages, OvixSimHasAPagePerCommand) {
  const RenderedPage sim = Render(directory_.path() / "ovix-sim.1");
  EXPECT_EQ(sim.sections, (std::vector<std::string>{"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS",
                                                    "EXIT STATUS", "EXAMPLES", "SEE ALSO"}));
  const RenderedPage serve = Render(directory_.path() / "ovix-sim-serve.1");
  EXPECT_NE(serve.text.find("\n       --token-socket SOCKET\n"), std::string::npos) << serve.text;
  EXPECT_TRUE(fs::exists(directory_.path() / "ovix-sim-provision.1"));
}

// Both places are held to the one table, kExitStatusClasses. A class added or reworded there fails
// here until the README has a row with exactly the same number and meaning.
TEST(ExitStatusTable, IsInTheHelpAndTheReadme) {
  const OvixOutcome help = RunOvix({"--help"});
  const std::string readme = ReadFile(fs::path(OVIX_SOURCE_DIR) / "README.md");
  for (const tool::ExitStatusClass& exit_class : tool::kExitStatusClasses) {
    const std::string status = std::to_string(Status(exit_class));
    EXPECT_NE(help.out.find("\n  " + status + "  " + Meaning(exit_class) + "\n"), std::string::npos) << status;
    EXPECT_NE(readme.find("\n| " + status + " | " + Meaning(exit_class) + " |\n"), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace ovix::tool_tests
