// The token and PIN commands, and what every failure looks like.
#include <gtest/gtest.h>

#include "tools/ovix_runner.h"

namespace ovix::tool_tests {
namespace {

// Both commands must name the same disk, the one the token was provisioned as.
TEST_F(ToolWorld, IdentityAndListNameTheProvisionedDisk) {
  for (const char* command : {"identity", "list"}) {
    OvixOutcome outcome = Ovix({command, "--json"});
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("\"disk\":\"" + token_.disk + "\""), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.back(), '\n');
    // The first line feed is also the last character, so the document has no line break inside it.
    EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << "one JSON document on one line";
  }
}

TEST_F(ToolWorld, StatusClockAndSummaryPrintLinesOrJson) {
  OvixOutcome lines = Ovix({"status"});
  ASSERT_EQ(lines.exit_status, 0) << lines.err;
  // Sixteen zeros: a freshly provisioned token has no status bit set.
  EXPECT_NE(lines.out.find("bits: 0000000000000000"), std::string::npos) << lines.out;
  OvixOutcome clock = Ovix({"clock", "--json"});
  ASSERT_EQ(clock.exit_status, 0) << clock.err;
  // Just the start is compared, as the rest of the time changes from run to run.
  EXPECT_TRUE(clock.out.starts_with("{\"ovix_json\":1,\"clock\":\"20")) << clock.out;
  OvixOutcome summary = Ovix({"summary"});
  ASSERT_EQ(summary.exit_status, 0) << summary.err;
  // The 1000 numbers left are the whole provisioned section, since nothing has been issued from
  // it.
  EXPECT_NE(summary.out.find("type=4  issued=0  voided=0  numbers_left=1000"), std::string::npos) << summary.out;
}

// Tries the sources of the PIN in turn: the variable that WorldEnvironment sets, then a file with
// the variable emptied, then neither.
TEST_F(ToolWorld, PinComesFromTheEnvironmentOrAFileAndIsNeverShown) {
  OvixOutcome checked = Ovix({"pin", "check", "--json"});
  ASSERT_EQ(checked.exit_status, 0) << checked.err;
  EXPECT_EQ(checked.out.find(token_.pin), std::string::npos);

  const std::filesystem::path pin_file = directory_.path() / "pin";
  std::FILE* file = std::fopen(pin_file.c_str(), "w");
  // The line feed ends the line in the file and is not part of the PIN, so the check succeeds only
  // if the tool drops it.
  std::fputs((token_.pin + "\n").c_str(), file);
  std::fclose(file);
  std::map<std::string, std::string> environment = WorldEnvironment();
  // Emptied, or the PIN in the variable could let the check pass without the file being read.
  environment["OVIX_PIN"] = "";
  OvixOutcome from_file = RunOvix({"pin", "check", "--pin-file", pin_file.string()}, environment);
  EXPECT_EQ(from_file.exit_status, 0) << from_file.err;

  // Without a terminal, a file or the variable there is nothing to ask.
  OvixOutcome without = RunOvix({"pin", "check"}, environment);
  // Exit status 2 puts a missing PIN among the usage errors. It is not a wrong PIN, which gives 3.
  EXPECT_EQ(without.exit_status, 2);
  EXPECT_NE(without.err.find("no PIN"), std::string::npos) << without.err;
}

TEST_F(ToolWorld, FailuresAreOneLineWithResultLastErrorAndMeaning) {
  std::map<std::string, std::string> environment = WorldEnvironment();
  // The count of tries in the message depends on this being the first wrong PIN the token sees.
  environment["OVIX_PIN"] = "99999999";
  OvixOutcome wrong = RunOvix({"pin", "check"}, environment);
  EXPECT_EQ(wrong.exit_status, 3);
  // The last digit of the status 63c2 is the number of tries left, which the tool spells out as 2.
  // The line holds the command, the step that failed, the result, the last error and its meaning.
  EXPECT_EQ(wrong.err,
            "ovix pin check: checking the PIN failed: result -1 (the token refused or failed), last error 0963c2: "
            "wrong PIN, 2 tries left\n");
  // A script reading standard output gets nothing it could take for a report.
  EXPECT_EQ(wrong.out, "");
}

// A plain TEST without the world: each case has to fail before a token could matter, or because
// none is there.
TEST(ToolCommandLine, UnreachableTokensAndBadArgumentsGetOneLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    int exit_status;
    std::string error_start;
  };
  // Exit status 4 means that no token was found, whether the socket was named by the variable or
  // by --sim. Status 2 covers what is wrong with the command line or the proxy setting.
  const std::vector<Case> cases = {
      {{"status"}, {{"OVIX_TOKEN_SIM", "/nonexistent/token.sock"}}, 4,
       "ovix status: no token found: no simulated token answers at /nonexistent/token.sock"},
      {{"status", "--sim", "/nonexistent/other.sock"}, {}, 4, "ovix status: no token found: no simulated token"},
      {{"list"}, {{"OVIX_TOKEN_SIM", "/nonexistent/token.sock"}}, 4, "ovix list: no token found"},
      {{"pin", "unlock"}, {{"OVIX_PROXY", ""}}, 2, "ovix pin unlock: no proxy"},
      {{"status", "--proxy", "localhost"}, {}, 2, "ovix status: the proxy is HOST:PORT"},
      {{"clock", "set", "2026", "--type", "9"}, {}, 2, "ovix: --type"},
      {{"no-such-command"}, {}, 2, "ovix: there is no command \"ovix no-such-command\""},
      {{"pin", "no-such-command"}, {}, 2, "ovix: there is no command \"ovix pin no-such-command\""},
      {{}, {}, 2, "ovix: A subcommand is required"},
  };
  for (const Case& test : cases) {
    OvixOutcome outcome = RunOvix(test.arguments, test.environment);
    EXPECT_EQ(outcome.exit_status, test.exit_status) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with(test.error_start)) << outcome.err;
    // The start compared above rules out an empty error, and the position of the first line feed
    // rules out a second line.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  }
}

// The subcommands that a help text lists: two blanks, the name, then blanks or an alias.
std::vector<std::string> ListedSubcommands(const std::string& help) {
  std::vector<std::string> names;
  std::size_t at = help.find("Subcommands:\n");
  // A command without subcommands has no such heading. The empty list is what ends the walk in the
  // help test below.
  if (at == std::string::npos) return names;
  // Starts on the line after the heading and goes on while lines begin with two blanks, so a blank
  // line or the next heading stops it.
  for (at = help.find('\n', at) + 1; at < help.size() && help.compare(at, 2, "  ") == 0;) {
    // The name starts after the two blanks. From a line such as "  read   text" the search stops
    // at the blank after "read", and with an alias it stops at the comma.
    const std::size_t end = help.find_first_of(" ,", at + 2);
    names.push_back(help.substr(at + 2, end - at - 2));
    at = help.find('\n', at) + 1;
  }
  return names;
}

TEST(ToolCommandLine, EveryCommandsHelpHasAnExample) {
  // A stack of command paths still to visit, begun with the empty path, which is the tool itself.
  // Commands are found from the help texts, so a new one is checked without being added here.
  std::vector<std::vector<std::string>> pending = {{}};
  std::size_t commands = 0;
  while (!pending.empty()) {
    std::vector<std::string> words = pending.back();
    pending.pop_back();
    std::vector<std::string> arguments = words;
    arguments.push_back("--help");
    OvixOutcome help = RunOvix(arguments);
    const std::string name = "ovix " + ::testing::PrintToString(words);
    EXPECT_EQ(help.exit_status, 0) << name;
    // The tool's own help is needed to find the commands but is not required to carry an example.
    if (!words.empty()) {
      ++commands;
      EXPECT_NE(help.out.find("Example:\n  ovix "), std::string::npos) << name << ":\n" << help.out;
    }
    for (const std::string& subcommand : ListedSubcommands(help.out)) {
      // A subcommand is reached through its parent's words: {"manage"} leads to {"manage",
      // "read"}.
      std::vector<std::string> deeper = words;
      deeper.push_back(subcommand);
      pending.push_back(deeper);
    }
  }
  // If the help layout changed so that no name was found, the loop would end at once with nothing
  // checked. This makes that a failure.
  EXPECT_GT(commands, 0u);
}

}  // namespace
}  // namespace ovix::tool_tests
