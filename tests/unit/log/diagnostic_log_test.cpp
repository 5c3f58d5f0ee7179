/*
 * Writes records through a real log into temporary directories and reads the day files back to
 * check them. ReadLines collects the lines of a directory and Parse splits each into thread id and
 * record. One fixture limits the records to the user's directory; the fixture derived from it also
 * lets them go beside the test binary, a place shared by test processes, so it works under a file
 * lock and finds its own lines by a marker. The last tests cover many threads and forked children,
 * where the log must be renewed in the child before it writes.
 */
#include "log/diagnostic_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "frame/last_error.h"
#include "log/host_program.h"
#include "log/log_directories.h"
#include "log/log_line.h"
#include "log/unique_descriptor.h"
#include "support/child_process.h"
#include "support/scoped_environment.h"
#include "support/temporary_directory.h"

namespace ovix {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TemporaryDirectory;

// The default is evaluated at each call, so without an argument this gives the id of the thread
// that calls it, as eight lower-case hex digits.
std::string ThreadId(pid_t thread = gettid()) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(thread));
  return text;
}

// The lines with `text` in every day file of `directory`, oldest day first; each is checked
// to carry the date of the file it is in.
std::vector<std::string> ReadLines(const fs::path& directory, std::string_view text = "") {
  std::vector<fs::path> files;
  // A directory that was never made gives no lines instead of an error, so tests can simply expect
  // a count of zero.
  if (fs::is_directory(directory)) {
    for (const auto& entry : fs::directory_iterator(directory)) files.push_back(entry.path());
  }
  // Names differ only in a date written year first, so sorting by name also sorts by day.
  std::sort(files.begin(), files.end());
  std::vector<std::string> lines;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    // Takes the ten characters of the date, as in 2021-01-01, from behind the first five of the
    // name.
    const std::string day = file.filename().string().substr(5, 10);
    for (std::string line; std::getline(in, line);) {
      // Lines without the text are skipped before the date check, so records left by other tests
      // in a shared directory do not count.
      if (line.find(text) == std::string::npos) continue;
      EXPECT_TRUE(line.starts_with(day)) << file << ": " << line;
      lines.push_back(line);
    }
  }
  return lines;
}

// The stamp of a line, then what the record said.
const std::regex kLine(R"((\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:0\d{3}) ([0-9a-f]{8}) ([^]*))");

struct ParsedLine {
  std::string thread;
  std::string record;
};

ParsedLine Parse(const std::string& line) {
  std::smatch match;
  if (!std::regex_match(line, match, kLine)) {
    // Reports the bad line and returns empty fields. The caller then goes on and fails its own
    // comparison too.
    ADD_FAILURE() << "not a log line: " << line;
    return {};
  }
  return {match[2], match[3]};
}

// The records go to the user's directory only, unless a test says otherwise.
class DiagnosticLogTest : public ::testing::Test {
 protected:
  // The test binary's own directory, as the log finds it.
  static fs::path ProgramDirectory() {
    const std::optional<LogDirectory> directory = ProgramLogDirectory(HostProgramPath());
    // If no directory is found for the program, a path that should not exist stands in, and
    // ReadLines treats it as empty.
    return directory ? directory->Path() : "/nonexistent";
  }
  static fs::path ProgramLog() { return ProgramDirectory().parent_path(); }

  // Unique across the test runs and processes that share the program directory.
  static std::string Marker() {
    // The process id separates processes that run at the same time. The clock with its nanoseconds
    // separates calls within one process and later runs that get the same id.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return "pid " + std::to_string(getpid()) + " at " + std::to_string(now.tv_sec) + "." +
           std::to_string(now.tv_nsec);
  }

  fs::path UserDirectory() const { return state.path() / "_Ovixlog"; }

  // Must be declared before the variables below: members are built in this order, and the next one
  // already needs the path.
  TemporaryDirectory state;
  ScopedEnvironment state_home{"XDG_STATE_HOME", state.path().c_str()};
  ScopedEnvironment user_only{"OVIX_LOG", "user"};
  DiagnosticLog log;
};

// Beside the program too. These tests take turns across the test processes, which share
// the program's directory, so that the one that found no LOG folder there removes it
// with nobody else's records in it.
class DiagnosticLogBesideTheProgramTest : public DiagnosticLogTest {
 protected:
  void SetUp() override {
    // Waits until no other test process holds the lock on the test binary. Only then is it certain
    // that a log folder found there is not another test's temporary one.
    ASSERT_EQ(flock(program_.get(), LOCK_EX), 0);
    program_log_existed_ = fs::exists(ProgramLog());
  }
  void TearDown() override {
    // Removes the folder only if it was absent at the start. Records that were there before the
    // test are kept.
    if (!program_log_existed_) fs::remove_all(ProgramLog());
  }

 private:
  // Unlocked as it closes, after TearDown.
  const UniqueDescriptor program_{open(std::string(HostProgramPath()).c_str(), O_RDONLY | O_CLOEXEC)};
  // Null unsets the variable that the base fixture set to "user", so records go to both
  // directories again.
  ScopedEnvironment both_directories_{"OVIX_LOG", nullptr};
  bool program_log_existed_ = false;
};

// An empty label or text still leaves the separator in place. Bytes come out as upper-case hex,
// values as eight lower-case digits, and the space at the end of "ret " is kept.
TEST_F(DiagnosticLogTest, WritesEachRecordAsOneStampedLine) {
  const std::uint8_t bytes[] = {0x00, 0xAB, 0x5C};
  log.TraceText("label", "text");
  log.TraceText("empty", "");
  log.TraceText("", "unlabelled");
  log.TraceHex("recv", bytes);
  log.TraceHex("none", {});
  log.TraceValue("ret ", 2);
  log.TraceValue("hdev", 0xDEADBEEF);

  const std::vector<std::string> expected = {
      "label : text",  "empty : ",        " : unlabelled",   "recv : 00AB5C",
      "none : ",       "ret  : 00000002", "hdev : deadbeef",
  };
  const std::vector<std::string> lines = ReadLines(UserDirectory());
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = Parse(lines[i]);
    EXPECT_EQ(parsed.record, expected[i]);
    EXPECT_EQ(parsed.thread, ThreadId());
  }
}

TEST_F(DiagnosticLogBesideTheProgramTest, WritesTheSameLineBesideTheProgram) {
  const std::string marker = Marker();
  log.TraceText("marker", marker);

  const std::vector<std::string> user = ReadLines(UserDirectory(), marker);
  ASSERT_EQ(user.size(), 1u);
  EXPECT_EQ(Parse(user[0]).record, "marker : " + marker);
  // Compares whole lines, stamp and thread id included, so both copies must carry the same time
  // and not one taken for each file.
  EXPECT_EQ(ReadLines(ProgramDirectory(), marker), user);
}

TEST_F(DiagnosticLogBesideTheProgramTest, AnUnusableDirectoryLosesOnlyItsCopyAndTheCallerSeesNothing) {
  // A regular file takes the place of the state directory, so no log directory can be made below
  // it.
  std::ofstream(state.path() / "plain") << "a file where a directory should be\n";
  ScopedEnvironment unusable("XDG_STATE_HOME", (state.path() / "plain").c_str());
  // Sets both error values to something recognisable. A caller may read them after its own failed
  // call, and a log record written in between must not change them, even when the writing fails.
  SetLastError(0x9000);
  errno = EAGAIN;

  const std::string marker = Marker();
  EXPECT_NO_THROW(log.TraceText("marker", marker));

  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(LastError(), 0x9000u);
  EXPECT_EQ(ReadLines(ProgramDirectory(), marker).size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(state.path() / "plain"));
}

TEST_F(DiagnosticLogTest, LooksUpTheUserDirectoryForEveryRecord) {
  const fs::path first = state.path() / "first";
  const fs::path second = state.path() / "second";
  const fs::path home = state.path() / "home";
  {
    // Hides the fixture's member of the same name and redirects the user's directory for this
    // block only. The same log object writes in all three blocks, so a directory remembered from
    // the first record would show.
    ScopedEnvironment state_home("XDG_STATE_HOME", first.c_str());
    log.TraceText("to", "first");
  }
  {
    ScopedEnvironment state_home("XDG_STATE_HOME", second.c_str());
    log.TraceText("to", "second");
  }
  {
    // An empty variable counts as unset, so the directory is found below HOME, in .local/state.
    ScopedEnvironment state_home("XDG_STATE_HOME", "");
    ScopedEnvironment home_variable("HOME", home.c_str());
    log.TraceText("to", "home");
  }

  const auto records = [](const fs::path& directory) {
    std::vector<std::string> found;
    for (const std::string& line : ReadLines(directory)) found.push_back(Parse(line).record);
    return found;
  };
  EXPECT_EQ(records(first / "_Ovixlog"), std::vector<std::string>{"to : first"});
  EXPECT_EQ(records(second / "_Ovixlog"), std::vector<std::string>{"to : second"});
  EXPECT_EQ(records(home / ".local/state/_Ovixlog"), std::vector<std::string>{"to : home"});
}

TEST_F(DiagnosticLogBesideTheProgramTest, OvixLogChoosesTheDirectoriesOrStopsTheRecords) {
  const fs::path chosen = state.path() / "chosen";
  struct Case {
    const char* what;
    const char* setting;  // null: unset
    bool to_user;
    bool to_program;
    bool to_chosen;
    bool says_ignored = false;
  };
  // The words are matched exactly: "Off" is not "off". It is ignored like the relative path, and
  // records then go to both directories as if nothing were set.
  const Case cases[] = {
      {"unset", nullptr, true, true, false},
      {"empty", "", true, true, false},
      {"off", "off", false, false, false},
      {"user", "user", true, false, false},
      {"an absolute directory", chosen.c_str(), false, false, true},
      {"a relative directory", "chosen", true, true, false, true},
      {"a word of another case", "Off", true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own user directory, so the notice and the missing directory are judged
    // without traces of earlier cases.
    const TemporaryDirectory case_state;
    ScopedEnvironment state_home("XDG_STATE_HOME", case_state.path().c_str());
    ScopedEnvironment setting("OVIX_LOG", c.setting);
    fs::remove_all(chosen);
    const std::string marker = Marker();
    // A new log for each case, because the notice about an ignored setting is written once and not
    // for both records. The fixture's log would carry that state from case to case.
    DiagnosticLog fresh;

    fresh.TraceText("first", marker);
    fresh.TraceText("second", marker);

    const fs::path user = case_state.path() / "_Ovixlog";
    EXPECT_EQ(ReadLines(user, marker).size(), c.to_user ? 2u : 0u);
    EXPECT_EQ(ReadLines(ProgramDirectory(), marker).size(), c.to_program ? 2u : 0u);
    EXPECT_EQ(ReadLines(chosen, marker).size(), c.to_chosen ? 2u : 0u);
    EXPECT_EQ(fs::exists(user), c.to_user) << "no directory is made for no records";
    const std::vector<std::string> ignored = ReadLines(user, "OVIX_LOG ignored");
    ASSERT_EQ(ignored.size(), c.says_ignored ? 1u : 0u);
    if (c.says_ignored) {
      EXPECT_EQ(Parse(ignored[0]).record,
                std::string("OVIX_LOG ignored (not off, user or an absolute path) : ") + c.setting);
      // The notice must be the very first line, ahead of the record whose writing discovered the
      // setting.
      EXPECT_EQ(ReadLines(user).front(), ignored[0]) << "before the record that found it";
    }
  }
}

TEST_F(DiagnosticLogBesideTheProgramTest, PrunesEachDirectoryOnItsFirstRecordOfTheDayOnly) {
  // The first record of the day makes the directory and prunes it. The old files have to come
  // after it, or this pruning would already take them.
  log.TraceText("first", "record");
  for (int year = 1950; year < 2000; ++year) {
    // The unnamed stream creates an empty day file and closes it at once. The loop makes 50 of
    // them, dated 1950 to 1999.
    std::ofstream(UserDirectory() / LogFileName({.year = year, .month = 1, .day = 1}));
  }

  log.TraceText("second", "record");

  // The 50 old files and today's make 51. Fewer would mean that the second record had pruned
  // again.
  EXPECT_EQ(std::distance(fs::directory_iterator(UserDirectory()), fs::directory_iterator()), 51)
      << "pruned again once the program's directory had been written to";
}

TEST_F(DiagnosticLogTest, KeepsLinesFromConcurrentThreadsWhole) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 50;
  std::vector<std::string> thread_ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread fills its own element, and the vector is read only after the join, so no lock
      // is needed.
      thread_ids[t] = ThreadId();
      // Every thread repeats a letter of its own, so a line mixed from two threads would contain
      // two letters or have the wrong length.
      const std::string text(60, static_cast<char>('a' + t));
      for (int i = 0; i < kRecords; ++i) log.TraceText("thread", text);
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::map<std::string, int> lines_per_thread;
  for (const std::string& line : ReadLines(UserDirectory())) {
    const ParsedLine parsed = Parse(line);
    // "thread : " has 9 characters and the text 60, which makes 69.
    ASSERT_EQ(parsed.record.size(), 69u) << line;
    // The last letter tells which thread wrote the line: 'c' gives 2. The range is checked next
    // because the number is used as an index.
    const int t = parsed.record.back() - 'a';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(parsed.record, "thread : " + std::string(60, static_cast<char>('a' + t)));
    EXPECT_EQ(parsed.thread, thread_ids[t]);
    ++lines_per_thread[parsed.thread];
  }
  EXPECT_EQ(lines_per_thread.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [thread, lines] : lines_per_thread) EXPECT_EQ(lines, kRecords) << thread;
}

TEST_F(DiagnosticLogTest, AChildForkedWhileOtherThreadsWriteWritesToo) {
  if (testing::kForkedChildrenMayHang) GTEST_SKIP() << "the sanitizer's allocator is not fork-safe";
  // The offset of the time zone is looked up once a minute, under a lock of the C library
  // that a fork at that moment would leave held; it is looked up before the children come.
  log.TraceText("parent", "first");
  // Atomic because the writers read it while this thread sets it.
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      while (!stop) log.TraceText("parent", "busy");
    });
  }
  constexpr int kChildren = 20;
  int stuck = 0;
  // Ends at the first child that hangs, so a failing run does not wait two seconds for each of the
  // twenty.
  for (int i = 0; i < kChildren && stuck == 0; ++i) {
    const pid_t child = fork();
    // Only the forking thread lives on in the child. A lock that a writer held at the moment of
    // the fork would stay held there for good, so the log is renewed before the child uses it.
    if (child == 0) {
      // As the library's own fork handler does for its log.
      log.RenewInChild();
      log.TraceText("child", "alive");
      // Ends the child on the spot. It must not return into the test, whose clean-up would then
      // run twice on the same directory.
      _exit(0);
    }
    stuck += !testing::ExitsWellWithin(child, std::chrono::seconds(2));
  }
  // The writers loop until this is set, so it has to come before the join. The results are checked
  // only afterwards, when no thread is left running.
  stop = true;
  for (std::thread& writer : writers) writer.join();

  EXPECT_EQ(stuck, 0);
  EXPECT_EQ(ReadLines(UserDirectory(), "child : alive").size(), std::size_t{kChildren});
}

TEST_F(DiagnosticLogTest, AForkedChildRecordsUnderItsOwnThreadId) {
  // The forking thread has written, so its id is known to it when the child starts.
  log.TraceText("parent", "first");
  const pid_t child = fork();
  if (child == 0) {
    log.RenewInChild();
    log.TraceText("child", "alive");
    _exit(0);
  }
  // Waiting for the child first makes sure that its line is in the file before it is read.
  ASSERT_TRUE(testing::ExitsWellWithin(child, std::chrono::seconds(2)));

  const std::vector<std::string> lines = ReadLines(UserDirectory(), "child : alive");
  ASSERT_EQ(lines.size(), 1u);
  // On Linux the only thread of a forked child has the process id as its thread id, so the value
  // returned by fork is the one to expect. The parent's id here would mean that the child had kept
  // a copy from before the fork.
  EXPECT_EQ(Parse(lines[0]).thread, ThreadId(child)) << "the child's one thread has the child's id";
}

}  // namespace
}  // namespace ovix
