// A thin layer over SQLite: statements take values only as bound parameters.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/bytes.h"

namespace ovix::sim {

class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Statement {
 public:
  Statement(sqlite3* database, std::string_view sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds the values to parameters 1, 2, ... in order.
  template <typename... Values>
  Statement& Bind(const Values&... values) {
    int index = 0;
    (BindOne(++index, values), ...);
    return *this;
  }

  // True while a row is ready to be read.
  bool Step();
  // Steps to the end; for statements that return no rows.
  void Run();

  std::int64_t Integer(int column) const;
  Bytes Blob(int column) const;
  std::string Text(int column) const;
  bool IsNull(int column) const;

 private:
  void BindOne(int index, std::int64_t value);
  void BindOne(int index, std::string_view value);
  void BindOne(int index, ByteView value);
  void BindOne(int index, std::nullptr_t);
  void BindOne(int index, const std::string& value) { BindOne(index, std::string_view(value)); }
  void BindOne(int index, const char* value) { BindOne(index, std::string_view(value)); }
  void BindOne(int index, const Bytes& value) { BindOne(index, ByteView(value)); }
  template <typename Integer>
    requires std::is_integral_v<Integer>
  void BindOne(int index, Integer value) {
    BindOne(index, static_cast<std::int64_t>(value));
  }
  template <std::size_t N>
  void BindOne(int index, const std::array<std::uint8_t, N>& value) {
    BindOne(index, ByteView(value));
  }

  sqlite3* database_;
  sqlite3_stmt* statement_ = nullptr;
};

class Database {
 public:
  // Opens an existing file (state/state_files.h checks and creates it).
  explicit Database(const std::string& path);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  Statement Prepare(std::string_view sql) { return Statement(database_, sql); }
  template <typename... Values>
  void Run(std::string_view sql, const Values&... values) {
    Prepare(sql).Bind(values...).Run();
  }
  // Several statements without parameters (the schema).
  void ExecuteScript(const char* sql);
  std::int64_t Changes() const { return sqlite3_changes64(database_); }

 private:
  sqlite3* database_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(Database& database);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void Commit();

 private:
  Database& database_;
  bool open_ = true;
};

}  // namespace ovix::sim
