/*
 * Runs AppendLogLine against real directories and checks the files, modes and descriptors it
 * leaves. An append makes missing folders, opens the day file named after the given time, prunes
 * old day files and writes the line; the KeptDayFile passed in carries the open file from one
 * record to the next. LogFileTest supplies a temporary root and the log's paths.
 * LogFilePlantedTest puts unsuitable things in the log's place before a record, and
 * LogFileChangeTest alters the day file between two records. Failed appends report nothing, so the
 * tests judge by what is on disk.
 */
#include "log/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "log/unique_descriptor.h"
#include "support/temporary_directory.h"

namespace ovix {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

constexpr LogTime kDay{2020, 4, 13, 10, 0, 0, 0};
// Just past midnight, so the date differs from kDay though less than a day has gone by.
constexpr LogTime kNextDay{2020, 4, 14, 0, 0, 1, 0};
constexpr const char* kDayFile = "Ovix_2020-04-13.log";

// A missing file reads as "", the same as an empty one; where the difference matters, check the
// file's type or the directory's names as well.
std::string ReadFile(const fs::path& file) {
  std::ostringstream text;
  text << std::ifstream(file).rdbuf();
  return text.str();
}

void WriteFile(const fs::path& file, std::string_view text) { std::ofstream(file) << text; }

// Looks at a link itself, not its target, and gives 0 when the path cannot be examined. The mask
// keeps the set-id and sticky bits, so an unexpected one fails a comparison too.
unsigned Mode(const fs::path& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The umask belongs to the whole process, so it is put back when the scope ends; otherwise it
// would alter the modes of files made by later tests. Copying is ruled out because a second
// destructor would restore it again.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { umask(saved_); }

 private:
  mode_t saved_;
};

// As the log makes its own folders.
void MakePrivateDirectories(const fs::path& path) {
  // Directories are requested with 0777, which this mask cuts to 0700, parents included.
  ScopedUmask private_mask(077);
  fs::create_directories(path);
}

// Day files of `year` in name order, one for each index.
std::string DayFileName(int year, int index) {
  // Each month takes 28 indexes, so the date exists in any month: index 27 is January 28, index 28
  // is February 1 and index 49 is February 22. Indexes from 0 to 335 stay within twelve months.
  return LogFileName({.year = year, .month = 1 + index / 28, .day = 1 + index % 28});
}

void MakeDayFiles(const fs::path& directory, int year, int count) {
  for (int i = 0; i < count; ++i) WriteFile(directory / DayFileName(year, i), "old\n");
}

std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, and the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Every entry below `root`, links not followed, with its mode, owner and content.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat status {};
    // lstat describes a link itself, so a link put in place of a file shows up as a change.
    lstat(entry.path().c_str(), &status);
    std::ostringstream described;
    described << std::oct << status.st_mode << std::dec << " uid " << status.st_uid;
    // Only regular files are read: opening a FIFO here would wait for a writer.
    if (S_ISREG(status.st_mode)) described << " " << ReadFile(entry.path());
    if (S_ISLNK(status.st_mode)) described << " -> " << fs::read_symlink(entry.path());
    entries[entry.path().string()] = described.str();
  }
  return entries;
}

// The members initialise one another from top to bottom, so their order matters. `log` is computed
// once from `directory`; a test that changes the base and then reads through `log` has to compute
// it again. The base is not created here, which leaves that to the log or to the test.
class LogFileTest : public ::testing::Test {
 protected:
  // Passes the fixture's own day_file, so successive calls act as one running log that may keep
  // its file open. Tests with several cases use a fresh KeptDayFile instead.
  void Append(std::string_view line, const LogTime& time = kDay) {
    AppendLogLine(directory, time, line, day_file);
  }

  TemporaryDirectory root;
  LogDirectory directory{(root.path() / "base").string(), {"LOG", "_Ovix_log"}};
  fs::path log = directory.Path();
  KeptDayFile day_file;
};

TEST_F(LogFileTest, CreatesMissingDirectoriesPrivatelyAndAppendsToTheDayFile) {
  // No mask, so the modes seen are the ones the log asks for.
  ScopedUmask no_mask(0);
  // Two missing levels above the log's own folders, so that the modes of parents made on the way
  // are checked as well.
  directory.base = (root.path() / "state" / "nested").string();
  log = directory.Path();

  Append("first\n");
  Append("second\n");

  EXPECT_EQ(ReadFile(log / kDayFile), "first\nsecond\n");
  EXPECT_EQ(Mode(log / kDayFile), 0600u);
  for (const fs::path& created :
       {root.path() / "state", root.path() / "state" / "nested", log.parent_path(), log}) {
    EXPECT_EQ(Mode(created), 0700u) << created;
  }
}

TEST_F(LogFileTest, TakesTheBaseAsNamedEvenThroughASymbolicLink) {
  fs::create_directory(root.path() / "real");
  // Only the base may be a link. A link in place of LOG or _Ovix_log is refused, as
  // LogFilePlantedTest checks.
  fs::create_directory_symlink(root.path() / "real", directory.base);

  Append("through the link\n");

  EXPECT_EQ(ReadFile(root.path() / "real" / "LOG" / "_Ovix_log" / kDayFile), "through the link\n");
}

TEST_F(LogFileTest, LosesTheLineQuietlyWhereNoFileCanBeMade) {
  WriteFile(root.path() / "plain", "");
  // The base is a file in one case and lies below a file in the other, so making folders fails
  // even for root, whom permissions would not stop.
  for (const fs::path& base : {root.path() / "plain", root.path() / "plain" / "below"}) {
    directory.base = base.string();
    EXPECT_NO_THROW(Append("lost\n"));
  }
  EXPECT_EQ(ReadFile(root.path() / "plain"), "");
}

// Someone else's things where the log expects its own folders or day file.
class LogFilePlantedTest : public LogFileTest {
 protected:
  enum class Thing { kLinkToVictimsDirectory, kLinkToVictimsFile, kDirectory, kFile, kFifo };
  static constexpr const char* kOuterFolder = "LOG";
  static constexpr const char* kInnerFolder = "LOG/_Ovix_log";
  static constexpr const char* kDayFilePlace = "LOG/_Ovix_log/Ovix_2020-04-13.log";
  // Has to differ from root's id, since the cases that use it run only as root.
  static constexpr uid_t kOtherUser = 65534;

  struct Planted {
    const char* what;
    const char* place;  // below the base
    Thing thing;
    // The defaults describe something the log would accept, so a case names just the property that
    // is wrong. Links ignore both mode and owner.
    mode_t mode = 0700;
    uid_t owner = geteuid();
  };

  // Another user's directory, holding what pruning would take.
  void SetUp() override {
    fs::create_directory(victim);
    // More than the 45 files that pruning leaves, so a prune that went through a planted link
    // would delete some and show in the snapshot.
    MakeDayFiles(victim, 2000, 50);
    WriteFile(victim / ".profile", "the victim's\n");
  }

  // Links return before the chmod and chown at the end, because both calls follow links and would
  // change the victim's file or directory instead.
  void Plant(const Planted& planted, const fs::path& at) {
    switch (planted.thing) {
      case Thing::kLinkToVictimsDirectory:
        fs::create_directory_symlink(victim, at);
        return;
      case Thing::kLinkToVictimsFile:
        fs::create_symlink(victim / DayFileName(2000, 0), at);
        return;
      case Thing::kDirectory:
        fs::create_directory(at);
        MakeDayFiles(at, 2000, 50);
        break;
      case Thing::kFile:
        WriteFile(at, "someone else's\n");
        break;
      case Thing::kFifo:
        ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
        break;
    }
    // Set explicitly because the umask has already filtered the mode at creation; 0666 would
    // otherwise often come out as 0644. A group of -1 leaves the group as it is.
    ASSERT_EQ(chmod(at.c_str(), planted.mode), 0);
    ASSERT_EQ(chown(at.c_str(), planted.owner, static_cast<gid_t>(-1)), 0);
  }

  // The record is lost, and nothing anywhere changes.
  void ExpectNothingChanges(const Planted& planted) {
    SCOPED_TRACE(planted.what);
    const fs::path at = fs::path(directory.base) / planted.place;
    // Clears the previous case. The victim's directory lies outside the base, and removal does not
    // follow links, so it survives.
    fs::remove_all(directory.base);
    // Everything above the planted thing is private, so the thing itself is the only reason to
    // refuse the record.
    MakePrivateDirectories(at.parent_path());
    Plant(planted, at);
    // Taken of the whole root after planting, so it covers the victim's directory as well as the
    // log's.
    const auto before = Snapshot(root.path());

    AppendWithinSeconds();

    EXPECT_EQ(Snapshot(root.path()), before);
  }

  // An append that waits for a FIFO to be read is given a reader after a while, so that
  // the test fails rather than hangs.
  void AppendWithinSeconds() {
    // Runs on another thread because opening a FIFO for writing can block without end. The
    // future's destructor waits for that thread too, so leaving early would not avoid the hang.
    std::future<void> appended = std::async(std::launch::async, [this] { Append("planted\n"); });
    if (appended.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return;
    ADD_FAILURE() << "the append waits";
    // A non-blocking open for reading succeeds without a writer and lets a blocked writer go on.
    // The descriptor must stay open until the wait below is over.
    const UniqueDescriptor reader(open((log / kDayFile).c_str(), O_RDONLY | O_NONBLOCK));
    appended.wait();
  }

  fs::path victim = root.path() / "victim";
};

TEST_F(LogFilePlantedTest, LosesTheRecordAndChangesNothing) {
  // Group and other write permission are tried separately, 0770 against 0703 for folders and 0620
  // against 0602 for files, so a check of only one of them fails a case. Where the kind of thing
  // is wrong, the mode is private, so that the mode cannot be the reason for refusal.
  const Planted cases[] = {
      {"LOG links to another user's directory", kOuterFolder, Thing::kLinkToVictimsDirectory},
      {"_Ovix_log links to another user's directory", kInnerFolder,
       Thing::kLinkToVictimsDirectory},
      {"LOG is a file", kOuterFolder, Thing::kFile, 0600},
      {"LOG is open to all", kOuterFolder, Thing::kDirectory, 0777},
      {"_Ovix_log is open to all", kInnerFolder, Thing::kDirectory, 0777},
      {"_Ovix_log is writable by its group", kInnerFolder, Thing::kDirectory, 0770},
      {"_Ovix_log is writable by others", kInnerFolder, Thing::kDirectory, 0703},
      {"the day file links to another user's file", kDayFilePlace, Thing::kLinkToVictimsFile},
      {"the day file is open to all", kDayFilePlace, Thing::kFile, 0666},
      {"the day file is writable by its group", kDayFilePlace, Thing::kFile, 0620},
      {"the day file is writable by others", kDayFilePlace, Thing::kFile, 0602},
      {"the day file is a directory", kDayFilePlace, Thing::kDirectory, 0700},
      {"the day file is a FIFO", kDayFilePlace, Thing::kFifo, 0600},
  };
  for (const Planted& planted : cases) ExpectNothingChanges(planted);
}

TEST_F(LogFilePlantedTest, LosesTheRecordWhereAnotherUserOwnsTheFolderOrTheDayFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const Planted cases[] = {
      {"LOG is another user's", kOuterFolder, Thing::kDirectory, 0700, kOtherUser},
      {"_Ovix_log is another user's", kInnerFolder, Thing::kDirectory, 0700, kOtherUser},
      {"the day file is another user's", kDayFilePlace, Thing::kFile, 0600, kOtherUser},
  };
  for (const Planted& planted : cases) ExpectNothingChanges(planted);
}

// Without a reader, a non-blocking open of a FIFO for writing fails by itself. With one it
// succeeds, so here the log has to notice that the file is not a regular one.
TEST_F(LogFilePlantedTest, WritesNothingToAFifoWithAReader) {
  MakePrivateDirectories(log);
  ASSERT_EQ(mkfifo((log / kDayFile).c_str(), 0600), 0);
  const UniqueDescriptor reader(open((log / kDayFile).c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader);

  AppendWithinSeconds();

  char byte;
  // The result is 0 when no writer has the FIFO open and -1 when one does but has sent nothing; 1
  // would mean that a byte of the record arrived.
  EXPECT_LE(read(reader.get(), &byte, 1), 0);
}

TEST_F(LogFileTest, DeletesOnlyTheOldestDayFilesUntil45RemainWithTodays) {
  // Today's file is written to only when it is private.
  ScopedUmask private_mask(077);
  // Named nearly like day files: none is the log's.
  const std::vector<std::string> near_names = {
      ".Ovix_1990-01-01.log", "Ovix_1990-01-01",     "Ovix_1990-01-01.log~",
      "Ovix_199O-01-01.log",  "Ovix_1999-1.log",     "Ovix_2020-04-13.log.bak",
      "notes.txt",            "ovix_1990-01-01.log",
  };
  // Named like day files, but a directory, a symbolic link and a FIFO.
  const std::vector<std::string> not_regular = {"Ovix_1990-01-02.log", "Ovix_1990-01-03.log",
                                                "Ovix_1990-01-04.log"};
  const auto make_others = [&] {
    for (const std::string& name : near_names) WriteFile(log / name, "not the log's\n");
    fs::create_directory(log / not_regular[0]);
    fs::create_symlink(root.path() / "target", log / not_regular[1]);
    EXPECT_EQ(mkfifo((log / not_regular[2]).c_str(), 0600), 0);
  };
  // Lies outside the base, so it outlasts the clearing between cases and shows whether anything
  // was done through the link.
  WriteFile(root.path() / "target", "linked\n");

  struct Case {
    const char* what;
    int earlier;  // day files of 2019
    int later;    // of 2021: the clock has been set back
    bool today_exists;
    int earlier_kept;  // the newest ones
    int later_kept;
  };
  // Today's file counts towards the 45 even before it exists. With 45 earlier files the total is
  // 46 and one goes, leaving 44. With today's file and 50 later ones, six go, but today's is
  // spared although its name sorts first. With 10 earlier and 40 later, the total is 51 and the
  // six oldest of 2019 go, leaving 4 and 40.
  const Case cases[] = {
      {"no day files", 0, 0, false, 0, 0},
      {"44 earlier, today's yet to be made", 44, 0, false, 44, 0},
      {"45 earlier, today's yet to be made", 45, 0, false, 44, 0},
      {"50 earlier, today's yet to be made", 50, 0, false, 44, 0},
      {"44 earlier and today's", 44, 0, true, 44, 0},
      {"45 earlier and today's", 45, 0, true, 44, 0},
      {"today's is the oldest of 51", 0, 50, true, 0, 44},
      {"earlier and later go by name", 10, 40, false, 4, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(directory.base);
    MakePrivateDirectories(log);
    make_others();
    MakeDayFiles(log, 2019, c.earlier);
    MakeDayFiles(log, 2021, c.later);
    if (c.today_exists) WriteFile(log / kDayFile, "earlier\n");
    // A kept file from the case before would count as the same day in the same directory, and no
    // pruning would take place.
    KeptDayFile fresh;

    AppendLogLine(directory, kDay, "new\n", fresh);

    std::vector<std::string> expected = near_names;
    expected.insert(expected.end(), not_regular.begin(), not_regular.end());
    expected.push_back(kDayFile);
    // The kept files are the last ones by index: of 45 with 44 kept, indexes 1 to 44 stay and
    // index 0, January 1, is gone.
    for (int i = c.earlier - c.earlier_kept; i < c.earlier; ++i) {
      expected.push_back(DayFileName(2019, i));
    }
    for (int i = c.later - c.later_kept; i < c.later; ++i) {
      expected.push_back(DayFileName(2021, i));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(log), expected);
    EXPECT_EQ(ReadFile(log / kDayFile), c.today_exists ? "earlier\nnew\n" : "new\n");
    EXPECT_EQ(ReadFile(root.path() / "target"), "linked\n");
  }
}

TEST_F(LogFileTest, PrunesOnTheFirstRecordOfADayOnly) {
  Append("first\n");
  // Made after the day's first record, so its pruning has already happened; the 50 files and
  // today's make the 51 expected below.
  MakeDayFiles(log, 2019, 50);

  Append("same day\n");
  EXPECT_EQ(Names(log).size(), 51u);

  Append("next day\n", kNextDay);
  std::vector<std::string> expected = {kDayFile, LogFileName(kNextDay)};
  // The new day's file brings the total to 52. Both 2020 files are newer than those of 2019, so 43
  // places remain and indexes 7 to 49 stay.
  for (int i = 50 - 43; i < 50; ++i) expected.push_back(DayFileName(2019, i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(log), expected);
}

TEST_F(LogFileTest, PrunesADirectoryThatTheRecordsMoveToOnTheSameDay) {
  Append("first\n");
  LogDirectory moved = directory;
  moved.base = (root.path() / "moved").string();
  MakePrivateDirectories(moved.Path());
  MakeDayFiles(moved.Path(), 2019, 50);

  // Uses the same day_file and the same day, so only the changed directory can bring about the
  // pruning: 50 old files and today's come down to 45.
  AppendLogLine(moved, kDay, "moved\n", day_file);

  EXPECT_EQ(Names(moved.Path()).size(), 45u);
}

TEST_F(LogFileTest, KeepsTheDayFileOpenBetweenRecordsUntilReleased) {
  const auto descriptors_of_day_file = [&] {
    int found = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code unreadable;
      // The kernel reports a descriptor's path with links resolved, so this comparison needs a
      // temporary root whose path has none. A descriptor that cannot be read gives an empty path
      // and does not count.
      found += fs::read_symlink(entry.path(), unreadable) == log / kDayFile;
    }
    return found;
  };

  Append("first\n");
  Append("second\n");
  EXPECT_EQ(descriptors_of_day_file(), 1);

  // Release is lasting: later records still reach the file, but each opens and closes it for
  // itself.
  day_file.Release();
  EXPECT_EQ(descriptors_of_day_file(), 0);
  Append("third\n");
  EXPECT_EQ(descriptors_of_day_file(), 0) << "a record after the release keeps nothing open";
  EXPECT_EQ(ReadFile(log / kDayFile), "first\nsecond\nthird\n");
}

// What may befall the day file, or its directory, between two records.
class LogFileChangeTest : public LogFileTest {
 protected:
  struct Change {
    const char* what;
    std::function<void(const fs::path& day_file, const fs::path& aside)> make;
    // What the day file's path holds after the second record; none where it names no
    // regular file.
    std::optional<std::string> at_path;
    // Where the first day file went, `aside` itself or a name below it, and what it holds
    // then.
    const char* first_file_at = nullptr;
    // Compared only when first_file_at is set. An empty first_file_at means `aside` itself, while
    // null skips the check.
    std::optional<std::string> first_file = std::nullopt;
  };

  // A record, the change, and one more record, which lands in a proper day file at the
  // path or nowhere.
  void ExpectAfter(const Change& change) {
    SCOPED_TRACE(change.what);
    fs::remove_all(directory.base);
    // `aside` may be a file or a whole directory left by the previous change, and a rename onto it
    // could fail.
    fs::remove_all(aside);
    KeptDayFile fresh;
    AppendLogLine(directory, kDay, "first\n", fresh);
    // The change happens while `fresh` may still hold the first file open, so a log that trusted
    // its descriptor would write the second record to the wrong place.
    change.make(log / kDayFile, aside);

    AppendLogLine(directory, kDay, "second\n", fresh);

    EXPECT_EQ(RegularFileText(log / kDayFile), change.at_path);
    if (change.first_file_at != nullptr) {
      // Appending an empty name would add a trailing slash, and a regular file cannot be found
      // under such a path.
      const fs::path first = *change.first_file_at != '\0' ? aside / change.first_file_at : aside;
      EXPECT_EQ(RegularFileText(first), change.first_file);
    }
  }

  // Tells a missing file from an empty one, which ReadFile cannot, and does not follow a link in
  // the last place of the path.
  static std::optional<std::string> RegularFileText(const fs::path& file) {
    if (!fs::is_regular_file(fs::symlink_status(file))) return std::nullopt;
    return ReadFile(file);
  }

  fs::path aside = root.path() / "aside";
};

TEST_F(LogFileChangeTest, TheNextRecordGoesToTheFileThatThePathNamesNow) {
  const Change changes[] = {
      {"moved away", [](const fs::path& file, const fs::path& aside) { fs::rename(file, aside); }, "second\n", "",
       "first\n"},
      {"deleted", [](const fs::path& file, const fs::path&) { fs::remove(file); }, "second\n"},
      {"replaced by another file of the user's",
       [](const fs::path& file, const fs::path& aside) {
         // The second name keeps the first file readable after the rename below takes its original
         // name away.
         fs::create_hard_link(file, aside);
         WriteFile(file.string() + ".new", "other\n");
         // Makes the replacement 0600 whatever the umask, so it is a file the log accepts. This is
         // done before the rename, so the day file's path never names a file with another mode.
         fs::permissions(file.string() + ".new", fs::perms::owner_read | fs::perms::owner_write);
         fs::rename(file.string() + ".new", file);
       },
       "other\nsecond\n", "", "first\n"},
      {"replaced by a symbolic link to it",
       [](const fs::path& file, const fs::path& aside) {
         fs::rename(file, aside);
         // Following the link leads to the very file that was open before, so comparing the files'
         // identity through it finds no difference; the path itself has to be seen to be a link.
         fs::create_symlink(aside, file);
       },
       std::nullopt, "", "first\n"},
      {"given a second name", [](const fs::path& file, const fs::path& aside) { fs::create_hard_link(file, aside); },
       "first\nsecond\n", "", "first\nsecond\n"},
      {"made writable by its group", [](const fs::path& file, const fs::path&) { chmod(file.c_str(), 0620); },
       "first\n"},
      {"made writable by others", [](const fs::path& file, const fs::path&) { chmod(file.c_str(), 0602); },
       "first\n"},
      {"moved with its directory",
       [](const fs::path& file, const fs::path& aside) { fs::rename(file.parent_path(), aside); }, "second\n",
       kDayFile, "first\n"},
  };
  // A change of name or file sends the second record to a new or replacing day file, while a file
  // that is still in place but no longer private loses it.
  for (const Change& change : changes) ExpectAfter(change);
}

TEST_F(LogFileChangeTest, TheNextRecordIsLostWhenTheDayFileIsGivenToAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ExpectAfter({"given to another user",
               [](const fs::path& file, const fs::path&) { ASSERT_EQ(chown(file.c_str(), 65534, -1), 0); },
               "first\n"});
}

TEST_F(LogFileTest, ANewDayGoesToItsOwnFile) {
  Append("first\n");
  // The same day_file still holds the first day's file, which has to give way when the date
  // changes.
  Append("next day\n", kNextDay);

  EXPECT_EQ(ReadFile(log / kDayFile), "first\n");
  EXPECT_EQ(ReadFile(log / LogFileName(kNextDay)), "next day\n");
}

// With no components the base itself is the log's folder, so it must meet the demands that are
// otherwise made only of the folders below it.
TEST_F(LogFileTest, ABaseThatHoldsTheDayFilesItselfIsUsedOnlyWhenPrivate) {
  ScopedUmask no_mask(0);
  directory = {(root.path() / "chosen" / "logs").string(), {}};
  // An empty text stands for a lost record; ReadFile gives it whether or not a day file was made.
  const struct {
    mode_t mode;
    const char* day_file;
  } cases[] = {{0700, "record\n"}, {0770, ""}, {0703, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove_all(root.path() / "chosen");
    MakePrivateDirectories(directory.base);
    ASSERT_EQ(chmod(directory.base.c_str(), c.mode), 0);
    KeptDayFile fresh;

    AppendLogLine(directory, kDay, "record\n", fresh);

    EXPECT_EQ(ReadFile(fs::path(directory.base) / kDayFile), c.day_file);
  }
  // The parent goes too, so the log has to make both levels; with no umask in force, 0700 can only
  // come from the log.
  fs::remove_all(root.path() / "chosen");
  AppendLogLine(directory, kDay, "record\n", day_file);
  EXPECT_EQ(Mode(directory.base), 0700u) << "made when missing";
}

}  // namespace
}  // namespace ovix
