// The state file and the files SQLite keeps beside it. SQLite opens them all by name,
// so they are checked around its opening: before, the directory and whatever is there
// already; after, what SQLite has opened. A file is the state's only when it is a regular
// file of the user's with mode 0600 in a place nobody else can change
// (common/file_place.h): there, nobody else can swap it for another once it is checked.
#pragma once

#include <string>

#include "common/file_place.h"

namespace ovix::sim {

class StateFiles {
 public:
  // Creates the state file, 0600 whatever the umask, when it is missing and `create` is
  // set. Throws StateError with a one-line reason, having written nothing.
  StateFiles(const std::string& path, bool create);

  // Once SQLite works in WAL mode: the state file, its -wal and its -shm are there and the
  // user's own, so that none of them was slipped in between the check and the opening.
  void CheckOpened() const;

 private:
  std::string path_;
  FilePlace place_;
};

}  // namespace ovix::sim
