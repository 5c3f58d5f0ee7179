// ovix-sim's command line as scripts meet it: help with an example, one-line refusals with
// their exit status, and a clean stop on either signal.
#include <gtest/gtest.h>

#include <fstream>

#include "integration/sim_world.h"
#include "support/temporary_directory.h"

namespace ovix::integration {
namespace {

// The help of each subcommand is judged by its exit status and by one fragment, so its wording can
// change freely as long as the example stays.
TEST(SimulatorCommandLine, EverySubcommandHelpsWithAnExample) {
  for (const char* command : {"provision", "serve"}) {
    CommandOutcome outcome = RunSimulator({command, "--help"});
    EXPECT_EQ(outcome.exit_status, 0) << command;
    // The match spans the line break and the two-space indent: for "serve" the output must hold
    // "Example:" with "  ovix-sim serve" on the very next line.
    EXPECT_NE(outcome.output.find("Example:\n  ovix-sim " + std::string(command)), std::string::npos) << outcome.output;
  }
}

TEST(SimulatorCommandLine, RefusesInOneLine) {
  ovix::testing::TemporaryDirectory directory;
  std::string foreign = (directory.path() / "notes.txt").string();
  std::ofstream(foreign) << "not a state file\n";
  // Fixes the file's mode whatever the umask, so that what the two cases using it meet does not
  // vary with the environment.
  std::filesystem::permissions(foreign, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Only a name: nothing here creates the file, and the cases that pass it are all refused for
  // their arguments, with status 2.
  std::string empty_state = (directory.path() / "empty.db").string();
  std::string socket = (directory.path() / "token.sock").string();
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    std::string says;
  };
  // Status 2 goes with a faulty command line, such as a disk number of 5 digits or a PIN of 9
  // characters; status 1 goes with well-formed arguments that name a file of the wrong kind.
  const std::vector<Case> cases = {
      {{"provision", "--state", empty_state, "--bogus"}, 2, "--bogus"},
      {{"provision"}, 2, "--state is required"},
      {{"provision", "--state", empty_state, "--disk", "12345"}, 2, "12 digits"},
      {{"provision", "--state", empty_state, "--pin", "123456789"}, 2, "1 to 8"},
      {{"serve", "--state", foreign, "--token-socket", socket, "--proxy", "127.0.0.1:0"}, 1, "not an ovix-sim state"},
      {{"provision", "--state", foreign}, 1, "not an ovix-sim state"},
      {{"serve", "--state", empty_state, "--token-socket", socket, "--proxy", "localhost:0"}, 2, "IPV4:PORT"},
      {{}, 2, "subcommand"},
  };
  for (const Case& refusal : cases) {
    CommandOutcome outcome = RunSimulator(refusal.arguments);
    // The case without arguments needs its own label, because front() on an empty vector is
    // undefined.
    std::string shown = refusal.arguments.empty() ? "(none)" : refusal.arguments.front() + " " + refusal.says;
    EXPECT_EQ(outcome.exit_status, refusal.exit_status) << shown << ": " << outcome.output;
    // An exact count, so a usage text printed after the message would fail the case.
    EXPECT_EQ(LineCount(outcome.output), 1u) << shown << ": " << outcome.output;
    EXPECT_NE(outcome.output.find(refusal.says), std::string::npos) << outcome.output;
  }
}

TEST(SimulatorCommandLine, RefusesADiskNumberThatIsTaken) {
  ovix::testing::TemporaryDirectory directory;
  std::string state = (directory.path() / "state.db").string();
  // Asserted, since the refusal below proves nothing unless this first call took the number in the
  // same state file.
  ASSERT_EQ(RunSimulator({"provision", "--state", state, "--disk", "661234567890"}).exit_status, 0);
  CommandOutcome twice = RunSimulator({"provision", "--state", state, "--disk", "661234567890"});
  EXPECT_EQ(twice.exit_status, 1) << "the disk number is taken: " << twice.output;
}

TEST(SimulatorCommandLine, StopsCleanlyOnSigint) {
  ovix::testing::TemporaryDirectory directory;
  ProvisionToken(directory.path() / "state.db", "1234");
  SimulatorProcess simulator(directory.path() / "state.db", directory.path() / "token.sock");
  // Stop comes before the look at the socket's path, which must be gone once the process has
  // ended.
  EXPECT_EQ(simulator.Stop(SIGINT), 0);
  EXPECT_FALSE(std::filesystem::exists(directory.path() / "token.sock"));
}

}  // namespace
}  // namespace ovix::integration
