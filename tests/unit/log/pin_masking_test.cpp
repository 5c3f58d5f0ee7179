// The PIN as it would reach the log files: the library's own objects, a scripted token,
// and the user log directory in a temporary place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ovixbase.h"
#include "support/scoped_environment.h"
#include "support/temporary_directory.h"
#include "support/token_fixture.h"

namespace ovix {
namespace {

namespace fs = std::filesystem;

class PinMaskingTest : public testing::TokenTest {
 protected:
  std::string LogText() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(state.path() / "_Ovixlog")) {
      std::ifstream in(entry.path());
      text += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }

  testing::TemporaryDirectory state;
  testing::ScopedEnvironment state_home{"XDG_STATE_HOME", state.path().c_str()};
};

TEST_F(PinMaskingTest, NoPinReachesTheLogInTheClear) {
  OpenToken();
  ASSERT_EQ(OX_CheckPIN("4321"), 0);
  ASSERT_EQ(OX_ModifyPIN("4321", "98765"), 0);
  const std::string log = LogText();
  EXPECT_NE(log.find("send : ****************\n"), std::string::npos) << log;
  EXPECT_NE(log.find("send : ********************************\n"), std::string::npos);
  EXPECT_EQ(log.find("34333231"), std::string::npos) << "the PIN's bytes as hex";
  EXPECT_EQ(log.find("3938373635"), std::string::npos);
  EXPECT_NE(log.find("cmd  : FE03000000000000000000000000**00\n"), std::string::npos)
      << "the check byte is computed from the PIN";
}

}  // namespace
}  // namespace ovix
