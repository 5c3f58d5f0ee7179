// Where ovix takes a PIN from: the first line of a regular file or of standard input,
// bounded and in time, or a one-line refusal before the token is touched; and no core
// file of an ovix holding a PIN.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temporary_directory.h"
#include "tools/ovix_runner.h"

namespace ovix::tool_tests {
namespace {

std::string WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// No token answers: a refusal that names the PIN shows the PIN was read first.
const std::map<std::string, std::string> kNoToken = {{"OVIX_TOKEN_SIM", "/nonexistent/token.sock"}, {"OVIX_PIN", ""}};

TEST(PinSources, ABadSourceIsOneLineBeforeTheTokenIsTouched) {
  const ovix::testing::TemporaryDirectory directory;
  const std::filesystem::path& at = directory.path();
  const std::string fifo = at / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string good = WriteFile(at / "good", "1234\n");
  const std::string too_long = WriteFile(at / "too-long", "123456789\n");
  const std::string endless = WriteFile(at / "endless", std::string(1 << 20, '7'));
  const std::string with_nul = WriteFile(at / "with-nul", std::string("12\0" "34\n", 5));
  const std::string empty = WriteFile(at / "empty", "");
  const std::string empty_first_line = WriteFile(at / "empty-first-line", "\n1234\n");
  const std::string missing = at / "missing";
  const std::string longer = "is longer than a PIN: a PIN has 1 to 8 characters\n";
  const std::string not_regular = " is not a regular file: no PIN read from it\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string input;  // on a pipe as standard input; none: /dev/null
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--pin-file", "/dev/zero"}, "", "/dev/zero" + not_regular},
      {{"--pin-file", fifo}, "", fifo + not_regular},
      {{"--pin-file", at}, "", at.string() + not_regular},
      {{"--pin-file", too_long}, "", "the first line from " + too_long + " " + longer},
      {{"--pin-file", endless}, "", "the first line from " + endless + " " + longer},
      {{"--pin-file", with_nul}, "", "the first line from " + with_nul + " holds a NUL byte, which no PIN can carry\n"},
      {{"--pin-file", empty}, "", "a PIN has 1 to 8 characters\n"},
      {{"--pin-file", empty_first_line}, "", "a PIN has 1 to 8 characters\n"},
      {{"--pin-file", missing}, "", "cannot read the PIN from " + missing + ": No such file or directory\n"},
      {{"--pin-file", "-"}, "", "standard input is neither a terminal, a pipe nor a regular file: no PIN read from it\n"},
      {{"--pin-file", "-"}, "123456789\n", "the first line from standard input " + longer},
  };
  for (const std::string command : {"check", "change"}) {
    for (const Case& test : cases) {
      std::vector<std::string> arguments = {"pin", command};
      arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
      // The new PIN's file is read the same way, after a good old one.
      if (command == "change") {
        arguments = {"pin", "change", "--pin-file", good, "--new-pin-file", test.arguments[1]};
      }
      SCOPED_TRACE(::testing::PrintToString(arguments));
      const InputPipe input(test.input);
      const OvixOutcome outcome = RunOvix(arguments, kNoToken, 5, test.input.empty() ? -1 : input.read_end());
      EXPECT_EQ(outcome.exit_status, 7);
      EXPECT_EQ(outcome.err, "ovix pin " + command + ": " + test.error);
      EXPECT_EQ(outcome.out, "");
    }
  }
}

TEST(PinSources, APipeThatBringsNoPinIsGivenUpAfterTenSeconds) {
  const InputPipe silent("12", true);
  const auto start = std::chrono::steady_clock::now();
  const OvixOutcome outcome = RunOvix({"pin", "check", "--pin-file", "-"}, kNoToken, 30, silent.read_end());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.err, "ovix pin check: no PIN came from standard input within 10 seconds\n");
  EXPECT_EQ(outcome.exit_status, 7);
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_LT(waited, std::chrono::seconds(20));
}

TEST_F(ToolWorld, APinIsTheFirstLineOfAFileOrOfStandardInput) {
  std::map<std::string, std::string> environment = WorldEnvironment();
  environment["OVIX_PIN"] = "";
  const std::filesystem::path& at = directory_.path();
  const std::string pin = token_.pin;
  const std::string plain = WriteFile(at / "plain", pin + "\n");
  const std::string linked = at / "linked";
  std::filesystem::create_symlink(plain, linked);
  struct Case {
    std::string file;   // "-": standard input
    std::string input;  // for "-": on a pipe; else the name of a file to open as it
  };
  const std::vector<Case> cases = {
      {plain, ""},
      {WriteFile(at / "no-line-end", pin), ""},
      {WriteFile(at / "crlf", pin + "\r\n"), ""},
      {WriteFile(at / "two-lines", pin + "\nanother line that nobody reads\n"), ""},
      {linked, ""},
      {"-", pin + "\n"},
      {"-", pin},
      {"-", plain},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.file + " " + ::testing::PrintToString(test.input));
    const bool from_file = test.input.starts_with("/");
    const InputPipe pipe(from_file ? "" : test.input);
    const int file = from_file ? open(test.input.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    const int input = from_file ? file : test.file == "-" ? pipe.read_end() : -1;
    const OvixOutcome outcome = RunOvix({"pin", "check", "--pin-file", test.file}, environment, 20, input);
    if (file >= 0) close(file);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "pin: accepted\n");
  }

  // Each PIN takes its own line of one pipe and nothing of the next.
  const InputPipe both(pin + "\r\n4321\n");
  const OvixOutcome changed =
      RunOvix({"pin", "change", "--pin-file", "-", "--new-pin-file", "-"}, environment, 20, both.read_end());
  ASSERT_EQ(changed.exit_status, 0) << changed.err;
  environment["OVIX_PIN"] = "4321";
  const OvixOutcome checked = RunOvix({"pin", "check"}, environment);
  EXPECT_EQ(checked.exit_status, 0) << checked.err;
}

// Whether `pid` runs ovix and has made itself undumpable: /proc shows the files of an
// undumpable process as root's, of any other as its user's.
bool IsUndumpableOvix(pid_t pid) {
  const std::string entries = "/proc/" + std::to_string(pid);
  std::string name;
  std::ifstream(entries + "/comm") >> name;
  struct stat status {};
  return name == "ovix" && stat((entries + "/status").c_str(), &status) == 0 && status.st_uid == 0;
}

TEST(PinSources, AnOvixReadingAPinCannotBeDumped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run ovix as another user whose /proc entries show it";
  constexpr uid_t kNobody = 65534;
  const InputPipe silent("", true);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(silent.read_end(), STDIN_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0) {
      _exit(126);
    }
    if (access(OVIX_TOOL_PROGRAM, X_OK) != 0) _exit(77);
    // Changing user made this process undumpable; only ovix itself may do that again.
    prctl(PR_SET_DUMPABLE, 1);
    char* const argv[] = {const_cast<char*>(OVIX_TOOL_PROGRAM), const_cast<char*>("pin"), const_cast<char*>("check"),
                          const_cast<char*>("--pin-file"), const_cast<char*>("-"), nullptr};
    char* const envp[] = {const_cast<char*>("OVIX_TOKEN_SIM=/nonexistent/token.sock"), nullptr};
    execve(OVIX_TOOL_PROGRAM, argv, envp);
    _exit(127);
  }
  // ovix waits for its PIN for ten seconds; well before, it must have made itself undumpable.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  bool ended = false;
  while (!IsUndumpableOvix(child) && !ended && std::chrono::steady_clock::now() < deadline) {
    ended = waitpid(child, &status, WNOHANG) == child;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool undumpable = !ended && IsUndumpableOvix(child);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "ovix is not executable by nobody";
  EXPECT_TRUE(undumpable) << (ended ? "ovix ended with status " + std::to_string(status) : "ovix stayed dumpable");
}

}  // namespace
}  // namespace ovix::tool_tests
