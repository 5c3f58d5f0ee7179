// `ovix-sim provision` and `serve` given files and directories that someone else put or
// could change in their way: each refuses in one line with exit status 1 and leaves
// what it was given as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "integration/sim_world.h"
#include "support/child_process.h"
#include "support/temporary_directory.h"

namespace ovix::integration {
namespace {

namespace fs = std::filesystem;

// Plants a state file, companion file, link or directory with the wrong owner, mode or kind, runs
// the simulator's two commands against it, and checks the exit status, the single line of output
// and the watched file. Each table row carries its own planting function, which ExpectRefused
// calls just before it takes the snapshot it compares after each command. The fixture supplies a
// shared and a private directory plus the bytes of a valid state, so a row can be wrong in one
// respect only. The later tests turn to the path of the token socket and to the modes of files
// created under a harsh umask.
constexpr uid_t kNobody = 65534;

// What a refused command must not have changed: the kind, owner and mode of the file
// and, for a regular file, every byte.
struct Snapshot {
  mode_t mode = 0;
  uid_t owner = 0;
  std::string content;
  // Compares all three fields, so a change of mode or owner counts even when the bytes are the
  // same.
  bool operator==(const Snapshot&) const = default;
};

// Uses lstat, so a symbolic link is recorded as the link and not as its target. A path that cannot
// be examined gives mode 0, which no existing file has because the type bits are part of the mode;
// a watched file that vanished therefore compares as changed.
Snapshot SnapshotOf(const fs::path& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return {};
  Snapshot snapshot{status.st_mode, status.st_uid, ""};
  // Only regular files are read: opening a FIFO for reading would block until a writer came.
  if (S_ISREG(status.st_mode)) {
    std::ifstream file(path, std::ios::binary);
    snapshot.content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return snapshot;
}

std::string Content(const fs::path& path) { return SnapshotOf(path).content; }

// A file made with exactly `mode`, whatever the umask of whoever makes it.
bool WriteFile(const fs::path& path, const std::string& content, mode_t mode) {
  // O_EXCL makes a leftover file an error, so a case cannot silently run on what an earlier one
  // planted.
  int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (descriptor < 0) return false;
  // The umask can clear bits of the mode given to open, for example 0666 under 022 becomes 0644,
  // so fchmod sets it again on the open file. A short write counts as failure.
  bool written = fchmod(descriptor, mode) == 0 &&
                 write(descriptor, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  close(descriptor);
  return written;
}

// Whatever `plant` makes belongs to nobody's uid: a real second user.
void AsAnotherUser(const std::function<bool()>& plant) {
  // The ids are given up for good, so this happens in a child and the test process stays root.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group must change first: once the uid is no longer root, setresgid to a foreign group is
    // not permitted. `plant` runs only if both changes succeeded.
    bool planted = setresgid(kNobody, kNobody, kNobody) == 0 && setresuid(kNobody, kNobody, kNobody) == 0 && plant();
    // _exit skips destructors and exit handlers, so the child does not run cleanup that belongs to
    // the parent's copy of the test. The exit status is all that tells the parent whether planting
    // worked.
    _exit(planted ? 0 : 1);
  }
  ASSERT_TRUE(ovix::testing::ExitsWellWithin(child, std::chrono::seconds(5))) << "planting as another user failed";
}

// A root-owned tree the second user can walk: `shared` is sticky and open to all, like
// /tmp; `mine` is the user's own and private, with a proper state in it.
class StateFilesTest : public ::testing::Test {
 protected:
  static constexpr const char* kPin = "1234";

  StateFilesTest() {
    // The second user needs search permission here to reach `shared` at all.
    chmod(root_.path().c_str(), 0755);
    fs::create_directory(shared_);
    // Set by chmod after creation because the umask would otherwise take bits away from the mode.
    chmod(shared_.c_str(), 01777);
    fs::create_directory(mine_);
    chmod(mine_.c_str(), 0700);
    ProvisionToken(mine_ / "state.db", kPin);
    // Kept as bytes so that cases can place identical valid states elsewhere without provisioning
    // again.
    proper_state_ = Content(mine_ / "state.db");
  }

  // `state` and `watched` differ where the path given is a link or the fault lies in a companion
  // file: with a link to our state, the command gets the link and the target is watched.
  struct Case {
    const char* what;
    // Called case by case and not while the table is built, since several rows plant at the same
    // path.
    std::function<void()> plant;
    fs::path state;    // as the command is given it
    fs::path watched;  // what must stay as it was
    const char* says;
  };

  // Runs both commands on one planting, so `serve` meets whatever `provision` left behind, and
  // both are held to the same snapshot.
  void ExpectRefused(const Case& refused) {
    SCOPED_TRACE(refused.what);
    refused.plant();
    // A failed ASSERT inside `plant` returns only from that function, so the failure has to be
    // looked for here before the commands run on a half-made setup.
    if (HasFatalFailure()) return;
    const Snapshot before = SnapshotOf(refused.watched);
    const std::string socket = (mine_ / "token.sock").string();
    const std::vector<std::vector<std::string>> commands = {
        {"provision", "--state", refused.state.string()},
        {"serve", "--state", refused.state.string(), "--token-socket", socket, "--proxy", "127.0.0.1:0"},
    };
    for (const std::vector<std::string>& command : commands) {
      CommandOutcome outcome = RunSimulator(command);
      EXPECT_EQ(outcome.exit_status, 1) << command.front() << ": " << outcome.output;
      EXPECT_EQ(LineCount(outcome.output), 1u) << command.front() << ": " << outcome.output;
      EXPECT_NE(outcome.output.find(refused.says), std::string::npos) << command.front() << ": " << outcome.output;
      EXPECT_TRUE(SnapshotOf(refused.watched) == before) << command.front() << " changed " << refused.watched;
      // The refusal must come before the socket is created, even though its directory is a proper
      // one.
      EXPECT_FALSE(fs::exists(socket)) << command.front();
    }
  }

  // A copy of the proper state, ours, at `path`.
  void CopyState(const fs::path& path, mode_t mode = 0600) { ASSERT_TRUE(WriteFile(path, proper_state_, mode)); }

  // Must stay declared before the two paths, which are initialised from it in declaration order.
  ovix::testing::TemporaryDirectory root_;
  const fs::path shared_ = root_.path() / "shared";
  const fs::path mine_ = root_.path() / "mine";
  std::string proper_state_;
};

TEST_F(StateFilesTest, RefusesFilesAndDirectoriesOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user is made only from root";
  const fs::path planted = shared_ / "state.db";
  const fs::path theirs = root_.path() / "theirs";
  const std::vector<Case> cases = {
      {"an empty file open to all",
       [&] { AsAnotherUser([&] { return WriteFile(planted, "", 0666); }); }, planted, planted,
       "belongs to another user"},
      {"a proper state, but theirs",
       [&] { AsAnotherUser([&] { return WriteFile(planted, proper_state_, 0600); }); }, planted, planted,
       "belongs to another user"},
      {"their -wal beside our state",
       [&] {
         // Our valid state comes first, so the companion file is the only thing left to refuse,
         // and the expected text names it.
         CopyState(planted);
         AsAnotherUser([&] { return WriteFile(shared_ / "state.db-wal", "", 0666); });
       },
       planted, shared_ / "state.db-wal", "state.db-wal: the file belongs to another user"},
      {"their -shm beside our state",
       [&] {
         CopyState(planted);
         AsAnotherUser([&] { return WriteFile(shared_ / "state.db-shm", "", 0666); });
       },
       planted, shared_ / "state.db-shm", "state.db-shm: the file belongs to another user"},
      {"their symbolic link to our state",
       [&] { AsAnotherUser([&] { return symlink((mine_ / "state.db").c_str(), planted.c_str()) == 0; }); }, planted,
       mine_ / "state.db", "not a regular file"},
      {"their symbolic link to our directory",
       [&] { AsAnotherUser([&] { return symlink(mine_.c_str(), (shared_ / "link").c_str()) == 0; }); },
       shared_ / "link" / "state.db", mine_ / "state.db", "a symbolic link, not a directory"},
      {"our directory inside theirs",
       [&] {
         // Only the outer directory is given away; `inner` and the state stay ours. The refusal
         // thus depends on checking directories further up than the immediate parent.
         fs::create_directories(theirs / "inner");
         ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
         CopyState(theirs / "inner" / "state.db");
       },
       theirs / "inner" / "state.db", theirs / "inner" / "state.db", "the directory belongs to another user"},
  };
  for (const Case& refused : cases) {
    ExpectRefused(refused);
    // Rows reuse these names, and both WriteFile and symlink fail on an existing one. fs::remove
    // takes away a link without touching its target and accepts names that are not there.
    for (const char* name : {"state.db", "state.db-wal", "state.db-shm", "link"}) fs::remove(shared_ / name);
  }
}

// Everything here is made by the test's own user, so ownership is never the reason for a refusal
// and no root is needed.
TEST_F(StateFilesTest, RefusesItsOwnFilesWhereOthersCouldChangeThem) {
  const fs::path open_to_all = root_.path() / "open";
  const std::vector<Case> cases = {
      {"our state readable by all", [&] { CopyState(mine_ / "shown.db", 0644); }, mine_ / "shown.db",
       mine_ / "shown.db", "mode 0644, not 0600"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo((mine_ / "pipe.db").c_str(), 0600), 0); }, mine_ / "pipe.db",
       mine_ / "pipe.db", "not a regular file"},
      {"our -wal readable by all",
       [&] { ASSERT_TRUE(WriteFile(mine_ / "state.db-wal", "", 0644)); }, mine_ / "state.db",
       mine_ / "state.db-wal", "state.db-wal: mode 0644, not 0600"},
      {"a directory on the way that anyone may write to and is not sticky",
       [&] {
         fs::create_directories(open_to_all / "inner");
         // The outer directory is the only fault: `inner` is private and the state in it is a
         // valid copy with mode 0600.
         chmod(open_to_all.c_str(), 0777);
         chmod((open_to_all / "inner").c_str(), 0700);
         CopyState(open_to_all / "inner" / "state.db");
       },
       open_to_all / "inner" / "state.db", open_to_all / "inner" / "state.db",
       "open: the directory is writable by others and not sticky"},
  };
  for (const Case& refused : cases) {
    ExpectRefused(refused);
    // Only this name lies beside the fixture's own state; the other rows use paths of their own,
    // and for them this removes nothing.
    fs::remove(mine_ / "state.db-wal");
  }
}

TEST_F(StateFilesTest, RefusesATokenSocketBehindALinkOrInADirectoryOthersCanChange) {
  const fs::path open_to_all = root_.path() / "open";
  fs::create_directories(open_to_all / "inner");
  chmod(open_to_all.c_str(), 0777);
  chmod((open_to_all / "inner").c_str(), 0700);
  // The link is our own, so it is refused for being a link and not for its owner. The state passed
  // below is the valid one, which leaves the socket path as the only fault.
  ASSERT_EQ(symlink(mine_.c_str(), (shared_ / "link").c_str()), 0);
  struct Case {
    fs::path socket;
    const char* says;
  };
  const std::vector<Case> cases = {
      {shared_ / "link" / "token.sock", "link: a symbolic link, not a directory"},
      {open_to_all / "inner" / "token.sock", "open: the directory is writable by others and not sticky"},
  };
  for (const Case& refused : cases) {
    CommandOutcome outcome = RunSimulator({"serve", "--state", (mine_ / "state.db").string(), "--token-socket",
                                           refused.socket.string(), "--proxy", "127.0.0.1:0"});
    EXPECT_EQ(outcome.exit_status, 1) << outcome.output;
    EXPECT_EQ(LineCount(outcome.output), 1u) << outcome.output;
    EXPECT_NE(outcome.output.find(refused.says), std::string::npos) << outcome.output;
    // A socket made through the link would appear here, in the link's target.
    EXPECT_FALSE(fs::exists(mine_ / "token.sock"));
    EXPECT_FALSE(fs::exists(open_to_all / "inner" / "token.sock"));
  }
}

TEST_F(StateFilesTest, MakesPrivateFilesInASharedStickyDirectoryWhateverTheUmask) {
  // Both children inherit the mask.
  const mode_t previous_mask = umask(0277);
  const fs::path state = shared_ / "state.db";
  ProvisionToken(state, kPin);
  struct stat status {};
  ASSERT_EQ(lstat(state.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_uid, geteuid());

  SimulatorProcess simulator(state, shared_ / "token.sock");
  // The mask is process-wide, so it is put back once the second child has been started with it.
  umask(previous_mask);
  // Checked while the simulator runs, because SQLite normally deletes the -wal and -shm files when
  // the last connection closes cleanly.
  for (const char* name : {"state.db-wal", "state.db-shm", "token.sock"}) {
    ASSERT_EQ(lstat((shared_ / name).c_str(), &status), 0) << name;
    EXPECT_EQ(status.st_mode & 07777, 0600u) << name;
  }
  EXPECT_EQ(simulator.Stop(), 0);
  EXPECT_EQ(RunSimulator({"provision", "--state", state.string()}).exit_status, 0) << "our own proper state grows";
}

}  // namespace
}  // namespace ovix::integration
