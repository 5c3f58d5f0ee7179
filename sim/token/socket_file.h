// The token socket in the file system. It is made only where nobody but the user and
// root can change what its path names (common/file_place.h), replaces nothing but a
// stale socket of the user's own, and is removed only while it is still the socket made
// here.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/descriptor.h"
#include "common/file_place.h"

namespace ovix::sim::token {

class SocketFile {
 public:
  // Binds and listens, non-blocking; throws std::runtime_error with a one-line reason.
  explicit SocketFile(std::string path);
  SocketFile(const SocketFile&) = delete;
  SocketFile& operator=(const SocketFile&) = delete;
  ~SocketFile() { Close(); }

  int listener() const { return listener_.get(); }
  const std::string& path() const { return path_; }

  // Stops listening and removes the file, unless something else has taken its place.
  void Close();

 private:
  std::string path_;
  FilePlace place_;
  Descriptor listener_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace ovix::sim::token
