#include "state/state_store.h"

namespace ovix::sim {
namespace {

constexpr std::int64_t kApplicationId = 0x4F565853;  // "OVXS"
constexpr std::int64_t kSchemaVersion = 2;

constexpr const char* kSchema = R"sql(
CREATE TABLE tokens (
  disk TEXT PRIMARY KEY,
  pin_hash BLOB NOT NULL,
  pin_salt BLOB NOT NULL,
  pin_retries_left INTEGER NOT NULL,
  clock_offset INTEGER NOT NULL,
  disk_state INTEGER NOT NULL DEFAULT 0,
  selected_type INTEGER,
  declared_at TEXT NOT NULL,
  upload_info BLOB NOT NULL DEFAULT x'',
  stock_info BLOB NOT NULL DEFAULT x''
);
CREATE TABLE applications (
  disk TEXT NOT NULL REFERENCES tokens(disk),
  application INTEGER NOT NULL,
  PRIMARY KEY (disk, application)
);
CREATE TABLE token_keys (
  disk TEXT NOT NULL REFERENCES tokens(disk),
  key_id TEXT NOT NULL,
  key BLOB NOT NULL,
  PRIMARY KEY (disk, key_id)
);
CREATE TABLE invoice_types (
  disk TEXT NOT NULL REFERENCES tokens(disk),
  type INTEGER NOT NULL,
  record BLOB NOT NULL,
  PRIMARY KEY (disk, type)
);
CREATE TABLE sections (
  disk TEXT NOT NULL REFERENCES tokens(disk),
  type INTEGER NOT NULL,
  code BLOB NOT NULL,
  first_number BLOB NOT NULL,
  count INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (disk, type, code, first_number)
);
CREATE TABLE invoices (
  disk TEXT NOT NULL REFERENCES tokens(disk),
  sequence INTEGER NOT NULL,
  type INTEGER NOT NULL,
  invoice_key BLOB NOT NULL,
  issued_at TEXT NOT NULL,
  flags INTEGER NOT NULL DEFAULT 0,
  record BLOB NOT NULL,
  PRIMARY KEY (disk, sequence),
  UNIQUE (disk, type, invoice_key)
);
CREATE TABLE management_data (
  disk TEXT NOT NULL REFERENCES tokens(disk),
  selector INTEGER NOT NULL,
  content BLOB NOT NULL,
  PRIMARY KEY (disk, selector)
);
CREATE TABLE common_data (
  disk TEXT NOT NULL REFERENCES tokens(disk),
  item_key BLOB NOT NULL,
  content BLOB NOT NULL,
  PRIMARY KEY (disk, item_key)
);
CREATE TABLE service_challenges (
  disk TEXT PRIMARY KEY REFERENCES tokens(disk),
  challenge BLOB NOT NULL
);
)sql";

constexpr const char* kDiskBlocksTable = R"sql(
CREATE TABLE disk_blocks (
  disk TEXT NOT NULL REFERENCES tokens(disk),
  block INTEGER NOT NULL,
  content BLOB NOT NULL,
  PRIMARY KEY (disk, block)
);
)sql";

std::int64_t Pragma(Database& database, const char* name) {
  Statement statement = database.Prepare(std::string("PRAGMA ") + name);
  return statement.Step() ? statement.Integer(0) : 0;
}

bool IsEmptyFile(Database& database) {
  Statement statement = database.Prepare("SELECT count(*) FROM sqlite_schema");
  return statement.Step() && statement.Integer(0) == 0;
}

}  // namespace

StateStore::StateStore(const std::string& path, Mode mode)
    : path_(path), files_(path, mode == Mode::kCreateIfMissing), database_(path) {
  try {
    // Reading the header is the first thing that tells a foreign file from ours.
    std::int64_t application = Pragma(database_, "application_id");
    if (application == 0 && IsEmptyFile(database_) && mode == Mode::kCreateIfMissing) {
      database_.ExecuteScript("PRAGMA journal_mode=WAL");
      Transaction transaction(database_);
      database_.ExecuteScript(kSchema);
      database_.ExecuteScript(kDiskBlocksTable);
      database_.ExecuteScript(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
      database_.ExecuteScript(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
      transaction.Commit();
    } else if (application != kApplicationId) {
      throw StateError(path + ": not an ovix-sim state file");
    } else if (std::int64_t version = Pragma(database_, "user_version"); version == kSchemaVersion - 1) {
      // A state from before the tokens' small disks: it gains their table and keeps the rest.
      Transaction transaction(database_);
      database_.ExecuteScript(kDiskBlocksTable);
      database_.ExecuteScript(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
      transaction.Commit();
    } else if (version != kSchemaVersion) {
      throw StateError(path + ": an ovix-sim state of another version");
    }
    database_.ExecuteScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON");
    files_.CheckOpened();
  } catch (const StateError& error) {
    std::string message = error.what();
    // SQLite's own words for a foreign file are "file is not a database".
    if (message.find("not a database") != std::string::npos) message = path + ": not an ovix-sim state file";
    throw StateError(message);
  }
}

}  // namespace ovix::sim
