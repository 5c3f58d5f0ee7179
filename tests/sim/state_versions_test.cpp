// A state made before the tokens' small disks opens as the state it was, with their table
// added; a state of a version this ovix-sim does not know is refused whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "state/database.h"
#include "state/state_store.h"
#include "support/temporary_directory.h"

namespace ovix::sim {
namespace {

std::int64_t Count(Database& database, const char* sql) {
  Statement statement = database.Prepare(sql);
  return statement.Step() ? statement.Integer(0) : -1;
}

class StateVersionTest : public ::testing::Test {
 protected:
  // A new state taken back to `version`, with a row that must survive what follows.
  void MakeStateOfVersion(int version) {
    { StateStore store(path_, StateStore::Mode::kCreateIfMissing); }
    Database database(path_);
    database.ExecuteScript("DROP TABLE disk_blocks");
    database.ExecuteScript(("PRAGMA user_version=" + std::to_string(version)).c_str());
    database.ExecuteScript("CREATE TABLE kept (value INTEGER); INSERT INTO kept VALUES (7)");
  }

  testing::TemporaryDirectory directory_;
  const std::string path_ = (directory_.path() / "state.db").string();
};

TEST_F(StateVersionTest, AStateOfTheVersionBeforeGainsTheDiskTableAndKeepsItsRows) {
  MakeStateOfVersion(1);
  StateStore store(path_, StateStore::Mode::kExisting);
  store.Read([](Database& database) {
    EXPECT_EQ(Count(database, "PRAGMA user_version"), 2);
    EXPECT_EQ(Count(database, "SELECT count(*) FROM disk_blocks"), 0);
    EXPECT_EQ(Count(database, "SELECT value FROM kept"), 7);
    return 0;
  });
}

TEST_F(StateVersionTest, AStateOfAnUnknownVersionIsRefused) {
  for (int version : {0, 3, 99}) {
    MakeStateOfVersion(version);
    EXPECT_THROW(StateStore(path_, StateStore::Mode::kExisting), StateError) << version;
    std::filesystem::remove(path_);
  }
}

}  // namespace
}  // namespace ovix::sim
