#include "log/log_directories.h"

#include <gtest/gtest.h>

#include "support/scoped_environment.h"

namespace ovix {
namespace {

using testing::ScopedEnvironment;

TEST(UserLogDirectoryTest, PrefersTheStateHomeAndFallsBackOnHome) {
  struct Case {
    const char* state_home;  // null: unset
    const char* home;
    std::optional<std::string> directory;
  };
  const Case cases[] = {
      {"/state", "/home/u", "/state/_Ovixlog"},
      {"/state", nullptr, "/state/_Ovixlog"},
      {nullptr, "/home/u", "/home/u/.local/state/_Ovixlog"},
      {"", "/home/u", "/home/u/.local/state/_Ovixlog"},
      {nullptr, nullptr, std::nullopt},
      {"", nullptr, std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnvironment state_home("XDG_STATE_HOME", c.state_home);
    ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(UserLogDirectory(), c.directory)
        << "XDG_STATE_HOME=" << (c.state_home ? c.state_home : "(unset)")
        << " HOME=" << (c.home ? c.home : "(unset)");
  }
}

TEST(ProgramLogDirectoryTest, ReplacesTheProgramNameWithTheLogFolder) {
  EXPECT_EQ(ProgramLogDirectory("/opt/tax/bin/client"), "/opt/tax/bin/LOG/_Ovix_log");
  EXPECT_EQ(ProgramLogDirectory("/client"), "/LOG/_Ovix_log");
  EXPECT_EQ(ProgramLogDirectory("client"), std::nullopt);
  EXPECT_EQ(ProgramLogDirectory(""), std::nullopt);
}

}  // namespace
}  // namespace ovix
