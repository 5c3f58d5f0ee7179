#include "log/log_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "support/temporary_directory.h"

namespace ovix {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

constexpr LogTime kDay{2020, 4, 13, 10, 0, 0, 0};
constexpr const char* kDayFile = "Ovix_2020-04-13.log";

std::string ReadFile(const fs::path& file) {
  std::ostringstream text;
  text << std::ifstream(file).rdbuf();
  return text.str();
}

void WriteFile(const fs::path& file, std::string_view text) { std::ofstream(file) << text; }

unsigned Mode(const fs::path& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { umask(saved_); }

 private:
  mode_t saved_;
};

class LogFileTest : public ::testing::Test {
 protected:
  void Append(std::string_view line) { AppendLogLine(directory.string(), kDay, line); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TemporaryDirectory root;
  fs::path directory = root.path() / "log";
};

TEST_F(LogFileTest, CreatesMissingDirectoriesPrivatelyAndAppendsToTheDayFile) {
  // No mask, so the modes seen are the ones the log asks for.
  ScopedUmask no_mask(0);
  directory = root.path() / "state" / "nested" / "_Ovixlog";

  Append("first\n");
  Append("second\n");

  EXPECT_EQ(ReadFile(directory / kDayFile), "first\nsecond\n");
  EXPECT_EQ(Mode(directory / kDayFile), 0600u);
  for (const fs::path& created : {root.path() / "state", root.path() / "state" / "nested", directory}) {
    EXPECT_EQ(Mode(created), 0700u) << created;
  }
}

TEST_F(LogFileTest, DeletesTheFirstFileByNameOnceMoreThan45FilesAreAmongTheFirst1000Entries) {
  struct Case {
    const char* what;
    int directories;  // named to sort before every file
    int files;
    bool deletes_first_file;
  };
  const Case cases[] = {
      {"46 files", 0, 46, true},
      {"45 files", 0, 45, false},
      {"47 files, still one deletion per record", 0, 47, true},
      {"directories are not counted", 10, 45, false},
      {"the first file goes, not a directory before it", 10, 46, true},
      {"all 46 files within the first 1000 entries", 954, 46, true},
      {"the 46th file is entry 1001", 955, 46, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(directory);
    fs::create_directory(directory);
    std::vector<std::string> made;
    for (int i = 0; i < c.directories; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Dir_%04d", i);
      made.push_back(name);
    }
    for (int i = 0; i < c.files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Ovix_1999-%03d.log", i);
      made.push_back(name);
    }
    // Made out of name order, so that the order the directory lists them in cannot pass for it.
    std::vector<std::string> shuffled = made;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const std::string& name : shuffled) {
      if (name.starts_with("Dir_")) {
        fs::create_directory(directory / name);
      } else {
        WriteFile(directory / name, "old\n");
      }
    }

    Append("new\n");

    std::vector<std::string> expected = made;
    if (c.deletes_first_file) expected.erase(expected.begin() + c.directories);
    expected.push_back(kDayFile);
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(ReadFile(directory / kDayFile), "new\n");
  }
}

TEST_F(LogFileTest, CountsTheDayFileItselfBeforeAppending) {
  fs::create_directory(directory);
  for (int i = 0; i < 45; ++i) WriteFile(directory / ("Ovix_1999-" + std::to_string(100 + i) + ".log"), "");
  WriteFile(directory / kDayFile, "earlier\n");

  Append("later\n");

  EXPECT_FALSE(fs::exists(directory / "Ovix_1999-100.log"));
  EXPECT_EQ(Names().size(), 45u);
  EXPECT_EQ(ReadFile(directory / kDayFile), "earlier\nlater\n");
}

TEST_F(LogFileTest, RemovesAnOldSymbolicLinkItselfEvenWhenItPointsToADirectory) {
  fs::create_directory(directory);
  const fs::path target = root.path() / "elsewhere";
  fs::create_directory(target);
  WriteFile(target / "kept.log", "kept\n");
  fs::create_directory_symlink(target, directory / "Ovix_1998-link.log");
  for (int i = 0; i < 45; ++i) WriteFile(directory / ("Ovix_1999-" + std::to_string(100 + i) + ".log"), "");

  Append("new\n");

  EXPECT_FALSE(fs::exists(fs::symlink_status(directory / "Ovix_1998-link.log")));
  EXPECT_EQ(ReadFile(target / "kept.log"), "kept\n");
  EXPECT_TRUE(fs::exists(directory / "Ovix_1999-100.log"));
}

TEST_F(LogFileTest, DoesNotFollowASymbolicLinkPlantedAsTheDayFile) {
  fs::create_directory(directory);
  const fs::path target = root.path() / "victim";
  WriteFile(target, "untouched\n");
  fs::create_symlink(target, directory / kDayFile);

  Append("new\n");

  EXPECT_EQ(ReadFile(target), "untouched\n");
  EXPECT_TRUE(fs::is_symlink(directory / kDayFile));
}

TEST_F(LogFileTest, LosesTheLineQuietlyWhereNoFileCanBeMade) {
  WriteFile(root.path() / "plain", "");
  directory = root.path() / "plain" / "log";
  EXPECT_NO_THROW(Append("lost\n"));

  directory = root.path() / "log";
  fs::create_directories(directory / kDayFile);
  EXPECT_NO_THROW(Append("lost\n"));
  EXPECT_TRUE(fs::is_empty(directory / kDayFile));
}

}  // namespace
}  // namespace ovix
