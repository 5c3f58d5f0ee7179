// ovix demo: the day passes, and however the demo ends, nothing of it stays behind.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/temporary_directory.h"
#include "tools/ovix_runner.h"

namespace ovix::tool_tests {
namespace {

// The ovix-sim processes whose command line names `directory`.
std::vector<std::string> SimulatorsNaming(const std::filesystem::path& directory) {
  std::vector<std::string> found;
  // Entries of /proc that are no processes have no cmdline below them: the stream does not open,
  // and the empty command line matches nothing.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "cmdline");
    // A process that ends meanwhile fails the read, which a stream's own reading takes as
    // the end of its words.
    std::string command_line;
    // The arguments in cmdline are separated by zero bytes; they are joined with spaces so that
    // one search covers them and a failure message can be read.
    for (std::string word; std::getline(file, word, '\0');) command_line += word + ' ';
    if (command_line.find("ovix-sim") != std::string::npos && command_line.find(directory.string()) != std::string::npos) {
      found.push_back(entry.path().filename().string() + ": " + command_line);
    }
  }
  return found;
}

// A shell script in place of ovix-sim.
std::string WriteScript(const std::filesystem::path& path, const std::string& body) {
  // The temporary stream closes at the end of this statement. The script is then complete and no
  // longer open for writing, which would make running it fail with "text file busy".
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// A final newline adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream split(text);
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  return lines;
}

// Directory iteration has no set order, so the names are sorted to compare with a literal list.
std::vector<std::string> Entries(const std::filesystem::path& directory) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) entries.push_back(entry.path().filename());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Each demo gets a TMPDIR of its own, and no runtime directory, to be found empty again
// afterwards.
class DemoTest : public ::testing::Test {
 protected:
  // Tests that need another setting change their own copy of this map.
  std::map<std::string, std::string> Environment() const {
    return {{"TMPDIR", temporary_.path().string()}, {"XDG_RUNTIME_DIR", ""}, {"OVIX_TOKEN_SIM", ""},
            {"OVIX_PROXY", ""}, {"OVIX_PIN", ""}};
  }

  void ExpectNothingLeft() const {
    // Comparing with an empty list, not a count, makes a failure print the names of what was left.
    EXPECT_EQ(Entries(temporary_.path()), std::vector<std::string>{});
    EXPECT_EQ(SimulatorsNaming(temporary_.path()), std::vector<std::string>{});
  }

  // GoogleTest builds a new fixture for each test, so leftovers of one test cannot fail the next.
  ovix::testing::TemporaryDirectory temporary_;
};

TEST_F(DemoTest, WalksTheDayStepByStepWellWithinAMinuteAndLeavesNothingBehind) {
  const auto start = std::chrono::steady_clock::now();
  OvixOutcome outcome = RunOvix({"demo"}, Environment());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(outcome.exit_status, 0) << outcome.err << outcome.out;
  EXPECT_EQ(outcome.err, "");
  EXPECT_LT(elapsed, std::chrono::seconds(20));
  const std::vector<std::string> titles = {
      "provision a token", "start ovix-sim", "open the token", "check the PIN", "select invoice type 4",
      "issue invoice 1", "issue invoice 2", "query the day's invoices", "verify the scan codes of invoice 1",
      "void invoice 2", "query again: invoice 2 voided", "read the status bits", "read the summary"};
  std::vector<std::string> progress;
  for (const std::string& line : Lines(outcome.out)) {
    // Step lines are told from the rest of the output by their opening bracket. Collecting all of
    // them before comparing also catches a step that is extra, repeated or out of order.
    if (line.starts_with("[")) progress.push_back(line);
  }
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // The first comes out as "[1/13] provision a token ... ok". The 13 is fixed text, so a change
    // in the number of steps has to be made here too.
    expected.push_back("[" + std::to_string(i + 1) + "/13] " + titles[i] + " ... ok");
  }
  EXPECT_EQ(progress, expected) << outcome.out;
  EXPECT_NE(outcome.out.find("outcome:    all 13 steps passed\n"), std::string::npos) << outcome.out;
  // Each line found adds 1. The invoices are queried before and after the voiding, so exactly one
  // voided line means that the first query did not show that state yet.
  std::size_t voided_lines = 0;
  for (const std::string& line : Lines(outcome.out)) voided_lines += line.find("state=voided") != std::string::npos;
  EXPECT_EQ(voided_lines, 1u) << "invoice 2, once voided: " << outcome.out;
  EXPECT_NE(outcome.out.find("numbers_left: 998\n"), std::string::npos) << outcome.out;
  ExpectNothingLeft();
}

TEST_F(DemoTest, JsonIsOneDocumentOfTheSteps) {
  OvixOutcome outcome = RunOvix({"demo", "--json"}, Environment());
  ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_TRUE(outcome.out.starts_with("{\"ovix_json\":1,\"outcome\":\"all 13 steps passed\"")) << outcome.out;
  // The first newline is also the last character, so there is exactly one.
  EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << "one document on one line";
  EXPECT_NE(outcome.out.find("\"steps\":[{\"step\":1,\"title\":\"provision a token\",\"result\":{"), std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("{\"step\":13,\"title\":\"read the summary\""), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("[1/13]"), std::string::npos) << "no progress lines";
  ExpectNothingLeft();
}

// With --keep the state, the records and the log stay for a look afterwards, in a
// directory of the user's alone; one that holds something already, or is a link, is refused.
TEST_F(DemoTest, KeepLeavesTheStateRecordsAndLogsInTheDirectoryGiven) {
  // It lies inside the fixture's directory, so the search for simulators naming that directory
  // covers one started on `kept` as well.
  const std::filesystem::path kept = temporary_.path() / "kept";
  std::map<std::string, std::string> environment = Environment();
  // A value such as "user" would send the day's log elsewhere, and the log directory checked below
  // would have nothing in it.
  environment["OVIX_LOG"] = "";
  OvixOutcome outcome = RunOvix({"demo", "--keep", kept.string()}, environment);
  ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("cleanup:    ovix-sim stopped, " + kept.string() + " kept: its state, records and logs\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_EQ(Entries(kept), (std::vector<std::string>{"invoice-1.rec", "invoice-2.rec", "log", "ovix-sim.log", "pin",
                                                     "state.db"}));
  // An exact match with 0700: any right for group or others fails it.
  EXPECT_EQ(std::filesystem::status(kept).permissions(), std::filesystem::perms::owner_all);
  EXPECT_FALSE(std::filesystem::is_empty(kept / "log"));
  // ExpectNothingLeft cannot be used yet, since `kept` is meant to be there.
  EXPECT_EQ(SimulatorsNaming(temporary_.path()), std::vector<std::string>{});

  const std::filesystem::path link = temporary_.path() / "link";
  // The link leads to an empty directory, which would be accepted under its own name, so being a
  // link is the sole ground for refusing it.
  std::filesystem::create_directory(temporary_.path() / "empty");
  std::filesystem::create_directory_symlink(temporary_.path() / "empty", link);
  struct Case {
    std::filesystem::path directory;
    std::string error;
  };
  const std::vector<Case> cases = {
      {kept, "ovix demo: " + kept.string() + " is not empty: --keep takes a new or an empty directory\n"},
      {link, "ovix demo: " + link.string() +
                 " exists and is no directory (a link is not followed): --keep takes a new or an empty directory\n"},
  };
  for (const Case& test : cases) {
    const OvixOutcome refused = RunOvix({"demo", "--keep", test.directory.string()}, Environment());
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.err, test.error);
  }
  // A demo that had followed the link would have left its files here.
  EXPECT_TRUE(std::filesystem::is_empty(temporary_.path() / "empty"));
  // The test removes what it made itself; whatever ExpectNothingLeft still finds then comes from
  // the demo runs, the refused ones included.
  std::filesystem::remove_all(kept);
  std::filesystem::remove(link);
  std::filesystem::remove(temporary_.path() / "empty");
  ExpectNothingLeft();
}

// The day's records, as against the two that the library writes as ovix starts.
TEST_F(DemoTest, LogsTheDayIntoItsDirectoryUnlessOvixLogSaysOtherwise) {
  const std::filesystem::path program_log = std::filesystem::path(OVIX_TOOL_PROGRAM).parent_path() / "LOG";
  // Remembered so that a LOG directory already there before the test is not removed at its end.
  const bool program_log_existed = std::filesystem::exists(program_log);
  struct Case {
    const char* setting;  // empty: unset
    std::string log_line_start;
    bool day_in_state;
  };
  const Case cases[] = {
      {"", "log:        " + temporary_.path().string() + "/ovix-demo-", false},
      {"user", "log:        as OVIX_LOG=user says\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // Each case gets a new state directory, so the records counted below come from this one run.
    const ovix::testing::TemporaryDirectory state;
    std::map<std::string, std::string> environment = Environment();
    environment["OVIX_LOG"] = c.setting;
    environment["XDG_STATE_HOME"] = state.path().string();

    OvixOutcome outcome = RunOvix({"demo"}, environment);

    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    // The newline in front ties the text to the start of a line.
    EXPECT_NE(outcome.out.find("\n" + c.log_line_start), std::string::npos) << outcome.out;
    // Counts lines over all the log files, one record to a line. More than two means that the day
    // was logged here, exactly two that it went elsewhere.
    std::size_t records = 0;
    for (const auto& file : std::filesystem::directory_iterator(state.path() / "_Ovixlog")) {
      std::ifstream in(file.path());
      for (std::string line; std::getline(in, line);) ++records;
    }
    if (c.day_in_state) {
      EXPECT_GT(records, 2u);
    } else {
      EXPECT_EQ(records, 2u) << "the load records only";
    }
    ExpectNothingLeft();
  }
  if (!program_log_existed) std::filesystem::remove_all(program_log);
}

// An ovix-sim that never says it is ready, so that the demo is caught waiting for it.
// It tells the test through a FIFO when it is about to serve.
class SilentSimulator {
 public:
  SilentSimulator() {
    if (mkfifo(gate().c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    // Commands other than serve go straight to the real ovix-sim, so provisioning works. For
    // serve, the echo blocks in opening the FIFO until AwaitServing opens the other end; then the
    // real program takes the shell's place with its standard output discarded, and its ready
    // message is lost.
    WriteScript(program(), "if [ \"$1\" = serve ]; then\n"
                           "  echo serving >" + gate() + "\n"
                           // Its output stays open on descriptor 3, so that the demo sees no end either.
                           "  exec 3>&1 >/dev/null " OVIX_SIM_PROGRAM " \"$@\"\n"
                           "fi\n"
                           "exec " OVIX_SIM_PROGRAM " \"$@\"\n");
  }

  std::string program() const { return directory_.path() / "silent-ovix-sim"; }

  // Whether it came to serve within the limit.
  bool AwaitServing(int limit_seconds) const {
    // Without O_NONBLOCK this open would block until the script opens the FIFO for writing, and
    // the limit would not hold.
    const int gate_descriptor = open(gate().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    pollfd wait{gate_descriptor, POLLIN, 0};
    // A timeout gives 0 and an error -1, and both count as not serving. The text is not read: it
    // is dropped once both ends are closed, so one run's message cannot answer for the next.
    const bool serving = poll(&wait, 1, limit_seconds * 1000) == 1;
    close(gate_descriptor);
    return serving;
  }

 private:
  std::string gate() const { return directory_.path() / "gate"; }

  ovix::testing::TemporaryDirectory directory_;
};

TEST_F(DemoTest, AnEndingSignalStopsTheSimulatorAndRemovesEverything) {
  const SilentSimulator silent;
  struct Case {
    int signal;
    bool to_group;  // as a terminal's Ctrl-C, which reaches ovix-sim too
    bool silent_simulator;
    std::string awaited;
  };
  // The awaited texts stop before the step's result, so the signal is aimed at a step in progress.
  // The first two cases hold the demo in its second step with the silent simulator; the other two
  // race against the real one.
  const std::vector<Case> cases = {
      {SIGINT, false, true, "[2/13] start ovix-sim ... "},
      {SIGTERM, true, true, "[2/13] start ovix-sim ... "},
      {SIGINT, true, false, "[4/13] check the PIN ... "},
      {SIGHUP, false, false, "[6/13] issue invoice 1 ... "},
  };
  for (const Case& test : cases) {
    // sigabbrev_np returns the name without its prefix, "INT" for SIGINT.
    const std::string name = std::string("SIG") + sigabbrev_np(test.signal);
    SCOPED_TRACE(name + (test.to_group ? " to the group" : "") + " after " + test.awaited);
    std::vector<std::string> arguments = {"demo"};
    if (test.silent_simulator) arguments.insert(arguments.end(), {"--sim-program", silent.program()});
    OvixOutcome outcome;
    // The whole day takes a few dozen milliseconds: on a busy machine it may be over
    // before the signal arrives, and then it is run again.
    for (int attempt = 0; attempt < 5 && outcome.exit_status != 128 + test.signal; ++attempt) {
      StartedOvix demo = StartOvix(arguments, Environment());
      // The text can already be in the output when this is called, as the demo runs on by itself.
      ASSERT_TRUE(demo.AwaitOutput(test.awaited, 30));
      if (test.silent_simulator) {
        // The step's text comes out before the script reaches serve, so the signal waits for the
        // FIFO's message too.
        ASSERT_TRUE(silent.AwaitServing(30));
      }
      // A negative number addresses the process group, which requires the demo to lead a group of
      // its own; otherwise the signal would miss it.
      kill(test.to_group ? -demo.pid() : demo.pid(), test.signal);
      outcome = demo.Finish();
      // Checked on each attempt, so a run that finished before the signal must have cleaned up as
      // well.
      ExpectNothingLeft();
    }
    // The shell's convention for death by signal: SIGINT is 2, giving 130, and SIGTERM is 15,
    // giving 143.
    EXPECT_EQ(outcome.exit_status, 128 + test.signal) << outcome.err << outcome.out;
    EXPECT_EQ(outcome.err, "ovix demo: interrupted by " + name + ": ovix-sim stopped and its directory removed\n");
  }
}

TEST_F(DemoTest, ASimulatorThatIsMissingOrFailsGetsOneLineAndLeavesNothingBehind) {
  ovix::testing::TemporaryDirectory programs;
  // A token provisioned with another PIN than the demo's: the day fails with ovix-sim running.
  const std::string other_pin = WriteScript(
      programs.path() / "other-pin-ovix-sim",
      "if [ \"$1\" = provision ]; then exec " OVIX_SIM_PROGRAM " provision --state \"$3\" --pin OTHERPIN; fi\n"
      "exec " OVIX_SIM_PROGRAM " \"$@\"\n");
  struct Case {
    std::string program;
    int exit_status;  // a step's failure keeps its class
    std::string error_start;
  };
  // Each program gets further than the one before: none to run, one that fails to provision, one
  // that seems to provision but ends instead of serving, and one that serves a token with the
  // wrong PIN.
  const std::vector<Case> cases = {
      {"/nonexistent/ovix-sim", 2, "ovix demo: no program to run at /nonexistent/ovix-sim (--sim-program)\n"},
      {"/bin/false", 1, "ovix demo: [1/13] provision a token: ovix-sim provision failed with exit status 1"},
      {"/bin/true", 1, "ovix demo: [2/13] start ovix-sim: ovix-sim serve ended before it was ready"},
      {other_pin, 3, "ovix demo: [4/13] check the PIN: checking the PIN failed: result -1"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.program);
    OvixOutcome outcome = RunOvix({"demo", "--sim-program", test.program}, Environment());
    EXPECT_EQ(outcome.exit_status, test.exit_status);
    // Just the start is compared, as details may follow; the count of newlines below still holds
    // the message to one line.
    EXPECT_TRUE(outcome.err.starts_with(test.error_start)) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    ExpectNothingLeft();
  }
}

TEST_F(DemoTest, WorksInTheRuntimeDirectoryWhenItIsTheUsersAlone) {
  const ovix::testing::TemporaryDirectory runtime;
  const ovix::testing::TemporaryDirectory shared;
  // Mode 0777 makes this directory open to others, while `runtime` keeps the 0700 it was made
  // with.
  std::filesystem::permissions(shared.path(), std::filesystem::perms::all);
  struct Case {
    std::string runtime;
    std::string expected_base;
  };
  // The first case is accepted; the others, shared, missing or relative, fall back to TMPDIR.
  const std::vector<Case> cases = {
      {runtime.path(), runtime.path()},
      {shared.path(), temporary_.path()},
      {"/nonexistent/runtime", temporary_.path()},
      {"relative/runtime", temporary_.path()},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.runtime);
    std::map<std::string, std::string> environment = Environment();
    environment["XDG_RUNTIME_DIR"] = test.runtime;
    OvixOutcome outcome = RunOvix({"demo"}, environment);
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    // The directory is gone by now, so the cleanup line is what tells where the demo worked.
    EXPECT_NE(outcome.out.find("cleanup:    ovix-sim stopped, " + test.expected_base + "/ovix-demo-"), std::string::npos)
        << outcome.out;
    EXPECT_EQ(Entries(runtime.path()), std::vector<std::string>{});
    EXPECT_EQ(Entries(shared.path()), std::vector<std::string>{});
    ExpectNothingLeft();
  }
}

TEST_F(DemoTest, WhatAKilledDemoLeftTheNextOneRemoves) {
  std::vector<std::string> left;
  // As with the other signals, the day may be over before SIGKILL arrives.
  for (int attempt = 0; attempt < 5 && left.empty(); ++attempt) {
    StartedOvix demo = StartOvix({"demo"}, Environment());
    ASSERT_TRUE(demo.AwaitOutput("[6/13] issue invoice 1 ... ", 30));
    // SIGKILL cannot be caught, so the demo gets no chance to clean up.
    kill(demo.pid(), SIGKILL);
    demo.Finish();
    // An empty list means that the demo finished and cleaned up before the kill, and the loop
    // tries again.
    left = Entries(temporary_.path());
  }
  ASSERT_EQ(left.size(), 1u) << "the killed demo's directory";
  EXPECT_TRUE(left.front().starts_with("ovix-demo-")) << left.front();
  OvixOutcome next = RunOvix({"demo"}, Environment());
  EXPECT_EQ(next.exit_status, 0) << next.err;
  // This also looks for the killed demo's ovix-sim, whose command line would name the directory
  // left behind.
  ExpectNothingLeft();
}

// This process's start time, as /proc/self/stat has it after the command name.
std::string OwnStartTime() {
  std::ifstream file("/proc/self/stat");
  std::string line;
  std::getline(file, line);
  // The command name stands in parentheses and may itself hold spaces or a ')', so the split
  // starts after the last one. Adding 2 skips it and the space, which leads to field 3.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  // Each read overwrites the one before, so field 22, the start time, is what remains.
  for (int number = 3; number <= 22; ++number) fields >> field;
  return field;
}

// The number of a process that has ended.
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  // Until it is waited for, the child stays as a zombie and its number still names a process.
  waitpid(child, nullptr, 0);
  return child;
}

TEST_F(DemoTest, OnlyTheUsersOwnDirectoriesOfEndedDemosAreRemoved) {
  const std::filesystem::path& base = temporary_.path();
  // The names carry a process number, a start time and a six-character ending. This process number
  // belongs to nobody any more, so the start time can be any value.
  const std::string ended = "ovix-demo-" + std::to_string(EndedProcess()) + "-4242-";
  // This test process plays the running demo: both its number and its start time match a live
  // process.
  const std::string alive = "ovix-demo-" + std::to_string(getpid()) + "-" + OwnStartTime() + "-";
  // The number is in use, but the start time 1 is not this process's, as when a number has gone to
  // a new process.
  const std::string reused = "ovix-demo-" + std::to_string(getpid()) + "-1-";
  // Stale, a number since reused, alive, stale with contents, then three of other names.
  const std::vector<std::string> directories = {ended + "aaaaaa",       reused + "aaaaaa",  alive + "aaaaaa",
                                                ended + "bbbbbb/inner", ended + "aaaaaaa", "ovix-demo-aaaaaa",
                                                "elsewhere"};
  for (const std::string& name : directories) std::filesystem::create_directories(base / name);
  // A plain file under a stale name must stay, since only directories are cleared away.
  std::ofstream(base / (ended + "cccccc"));
  // The link has a stale name but must stay too, and so must the directory it leads to.
  std::filesystem::create_directory_symlink(base / "elsewhere", base / (ended + "dddddd"));
  std::vector<std::string> kept = {alive + "aaaaaa", ended + "aaaaaaa", ended + "cccccc", ended + "dddddd",
                                   "elsewhere", "ovix-demo-aaaaaa"};
  // Only root can act as another user; elsewhere this part is left out and `kept` stays shorter.
  if (geteuid() == 0) {
    // Another user's, made by that user in a directory open to all as /tmp is.
    std::filesystem::permissions(base, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    const pid_t child = fork();
    if (child == 0) {
      // The groups go first, then the group id, then the user id: once the user id is given up,
      // the process may no longer change the others.
      const bool made = setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0 &&
                        mkdir((base / (ended + "eeeeee")).c_str(), 0700) == 0;
      _exit(made ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(status, 0) << "nobody could not make a directory";
    kept.push_back(ended + "eeeeee");
  }
  std::sort(kept.begin(), kept.end());
  OvixOutcome outcome = RunOvix({"demo"}, Environment());
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  // The whole listing is compared, so it shows both that the stale directories are gone, one with
  // contents included, and that this run removed its own.
  EXPECT_EQ(Entries(base), kept);
  EXPECT_TRUE(std::filesystem::exists(base / "elsewhere"));
}

}  // namespace
}  // namespace ovix::tool_tests
