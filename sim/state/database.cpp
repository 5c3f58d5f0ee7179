#include "state/database.h"

namespace ovix::sim {
namespace {

[[noreturn]] void Fail(sqlite3* database, std::string_view what) {
  throw StateError(std::string(what) + ": " + (database ? sqlite3_errmsg(database) : "out of memory"));
}

}  // namespace

Statement::Statement(sqlite3* database, std::string_view sql) : database_(database) {
  if (sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK) {
    Fail(database, "preparing a statement");
  }
}

Statement::~Statement() { sqlite3_finalize(statement_); }

void Statement::BindOne(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) Fail(database_, "binding");
}
void Statement::BindOne(int index, std::string_view value) {
  if (sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    Fail(database_, "binding");
  }
}
void Statement::BindOne(int index, ByteView value) {
  // An empty blob is still a blob, not NULL.
  static const std::uint8_t kEmpty = 0;
  const void* data = value.empty() ? &kEmpty : value.data();
  if (sqlite3_bind_blob64(statement_, index, data, value.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
    Fail(database_, "binding");
  }
}
void Statement::BindOne(int index, std::nullptr_t) {
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK) Fail(database_, "binding");
}

bool Statement::Step() {
  int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  Fail(database_, "running a statement");
}

void Statement::Run() {
  while (Step()) {
  }
}

std::int64_t Statement::Integer(int column) const { return sqlite3_column_int64(statement_, column); }

Bytes Statement::Blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  int length = sqlite3_column_bytes(statement_, column);
  return data ? Bytes(data, data + length) : Bytes();
}

std::string Statement::Text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : "";
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

Database::Database(const std::string& path) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &database_, flags, nullptr) != SQLITE_OK) {
    std::string message = path + ": " + (database_ ? sqlite3_errmsg(database_) : "cannot be opened");
    sqlite3_close(database_);
    throw StateError(message);
  }
  sqlite3_extended_result_codes(database_, 1);
  // Another process (a second serve on the same file) waits its turn instead of failing.
  sqlite3_busy_timeout(database_, 5000);
}

Database::~Database() { sqlite3_close(database_); }

void Database::ExecuteScript(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(database_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw StateError(text);
  }
}

Transaction::Transaction(Database& database) : database_(database) { database_.ExecuteScript("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (open_) {
    try {
      database_.ExecuteScript("ROLLBACK");
    } catch (const StateError&) {
      // A failed statement may have ended the transaction already.
    }
  }
}

void Transaction::Commit() {
  database_.ExecuteScript("COMMIT");
  open_ = false;
}

}  // namespace ovix::sim
