// The simulated world's persistent state: one SQLite file shared by the token side and
// the proxy side. Every access runs under one lock; every change is one transaction.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "state/database.h"
#include "state/state_files.h"

namespace ovix::sim {

class StateStore {
 public:
  enum class Mode { kCreateIfMissing, kExisting };

  // Refuses, with a StateError that reads as one line, a file that is not ours, and one
  // that another user could have put or could change in our way.
  StateStore(const std::string& path, Mode mode);

  // Reads under the lock, with no transaction of their own beyond SQLite's.
  template <typename Function>
  auto Read(Function&& function) {
    std::lock_guard lock(mutex_);
    return function(database_);
  }

  // Runs `function` as one transaction. It commits when `function` returns normally and,
  // for a function that returns a value, only when `keep(value)` says so; an exception
  // rolls everything back.
  template <typename Function, typename Keep>
  auto Write(Function&& function, Keep&& keep) {
    std::lock_guard lock(mutex_);
    Transaction transaction(database_);
    auto value = function(database_);
    if (keep(value)) transaction.Commit();
    return value;
  }
  template <typename Function>
  void Write(Function&& function) {
    std::lock_guard lock(mutex_);
    Transaction transaction(database_);
    function(database_);
    transaction.Commit();
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::mutex mutex_;
  StateFiles files_;
  Database database_;
};

}  // namespace ovix::sim
