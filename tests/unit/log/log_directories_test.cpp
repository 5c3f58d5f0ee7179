/*
 * Checks two ways of choosing a log directory: one from the environment variables XDG_STATE_HOME
 * and HOME, the other from the path of the running program. Both answer with an optional
 * LogDirectory, a base plus the folder names below it, and no value means that there is nowhere to
 * log. The tests compare base and components separately, since the split decides which folders
 * belong to the log; Path() joins them.
 */
#include "log/log_directories.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/scoped_environment.h"

namespace ovix {

// Stays outside the unnamed namespace because GoogleTest finds it by argument-dependent lookup,
// which would not look in there.
void PrintTo(const LogDirectory& directory, std::ostream* out) {
  *out << directory.base << " +";
  for (const std::string& component : directory.components) *out << " " << component;
}

namespace {

using testing::ScopedEnvironment;

TEST(UserLogDirectoryTest, PrefersAnAbsoluteStateHomeAndFallsBackOnHome) {
  const LogDirectory in_state{"/state", {"_Ovixlog"}};
  const LogDirectory in_home{"/home/u", {".local", "state", "_Ovixlog"}};
  struct Case {
    const char* state_home;  // null: unset
    const char* home;
    std::optional<LogDirectory> directory;
  };
  const Case cases[] = {
      {"/state", "/home/u", in_state},
      {"/state", nullptr, in_state},
      {nullptr, "/home/u", in_home},
      {"", "/home/u", in_home},
      {"state", "/home/u", in_home},
      {"./state", "/home/u", in_home},
      {"~/state", "/home/u", in_home},
      {"state", nullptr, std::nullopt},
      {nullptr, nullptr, std::nullopt},
      {"", nullptr, std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Both variables are set in each case, so the tester's own environment cannot decide a result.
    ScopedEnvironment state_home("XDG_STATE_HOME", c.state_home);
    ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(UserLogDirectory(), c.directory)
        << "XDG_STATE_HOME=" << (c.state_home ? c.state_home : "(unset)")
        << " HOME=" << (c.home ? c.home : "(unset)");
  }
}

TEST(ProgramLogDirectoryTest, ReplacesTheProgramNameWithTheLogFolder) {
  const std::optional<LogDirectory> in_bin = ProgramLogDirectory("/opt/tax/bin/client");
  ASSERT_EQ(in_bin, (LogDirectory{"/opt/tax/bin", {"LOG", "_Ovix_log"}}));
  EXPECT_EQ(in_bin->Path(), "/opt/tax/bin/LOG/_Ovix_log");

  const std::optional<LogDirectory> at_root = ProgramLogDirectory("/client");
  // The base stays "/" here instead of becoming empty, and Path() must not double the slash.
  ASSERT_EQ(at_root, (LogDirectory{"/", {"LOG", "_Ovix_log"}}));
  EXPECT_EQ(at_root->Path(), "/LOG/_Ovix_log");

  EXPECT_EQ(ProgramLogDirectory("client"), std::nullopt);
  EXPECT_EQ(ProgramLogDirectory(""), std::nullopt);
}

TEST(ProgramLogDirectoryTest, LeavesProgramsUnderUsrWithoutOne) {
  const auto beside = [](const char* directory) { return LogDirectory{directory, {"LOG", "_Ovix_log"}}; };
  struct Case {
    const char* program;
    std::optional<LogDirectory> directory;
  };
  // The match is on the whole component "usr": "/usrx/bin" is an ordinary place, and "/usr" as a
  // program is a file in the root directory, so its folder goes beside it under "/".
  const Case cases[] = {
      {"/usr/bin/client", std::nullopt},
      {"/usr/local/bin/client", std::nullopt},
      {"/usrx/bin/client", beside("/usrx/bin")},
      {"/usr", beside("/")},
      {"/opt/tax/bin/client", beside("/opt/tax/bin")},
      {"/home/u/client", beside("/home/u")},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramLogDirectory(c.program), c.directory) << c.program;
}

}  // namespace
}  // namespace ovix
