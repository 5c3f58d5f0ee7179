// A day file held open between records for as long as its path still names it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "log/day_file_pruning.h"
#include "log/log_directories.h"
#include "log/unique_descriptor.h"

namespace ovix {

// A day file that was a regular file of the user's, writable by nobody else, when it was
// opened, and stays so only as long as StillAt says.
class DayFile {
 public:
  // `name` in `directory`, created 0600 when missing; none when it is not such a file.
  // `path` is the whole path of it, for StillAt.
  static std::shared_ptr<const DayFile> Open(int directory, const std::string& name, std::string path);

  DayFile(UniqueDescriptor file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

  // True while `name` in `directory` is the path this was opened as and, looked at
  // through the descriptor and through the path without following a link, shows the
  // same file, still linked and as Open required. Anything else is for a new Open: the
  // file moved, deleted, replaced, made writable to others, or the record is of another
  // day or directory.
  bool StillAt(const LogDirectory& directory, std::string_view name) const;

  // A regular file takes the line in one write, which keeps lines from several threads
  // and processes whole; only a full disk or a signal leaves some of it for another.
  void Append(std::string_view line) const;

 private:
  UniqueDescriptor file_;
  std::string path_;
};

// The day file of one log directory, shared by the threads that write records there. The
// lock covers only the handing out and the replacing of the file, never a call to the
// system: a thread keeps writing to the file it holds, which closes with its last holder,
// so a replaced descriptor is never written once closed, nor closed under a writer.
class KeptDayFile {
 public:
  constexpr KeptDayFile() = default;

  std::shared_ptr<const DayFile> Get() const;

  // Keeps `file` (none too) in place of the one before, unless released.
  void Keep(std::shared_ptr<const DayFile> file);

  // Lets the file go, and keeps none from now on: each later record opens its own.
  void Release();

  // In the child of a fork, which has only the forking thread: a lock held by another
  // thread is never released there, and what it was changing may be half done. The lock
  // is made anew and the parent's file forgotten, not closed, so the child opens its own.
  void RenewInChild();

  PruningMark pruning;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const DayFile> file_;
  bool released_ = false;
};

}  // namespace ovix
