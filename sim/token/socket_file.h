// The token socket in the file system. It is made only in a directory that nobody but
// its owner can change, replaces nothing but a stale socket of the user's own, and is
// removed only while it is still the socket made here.
#pragma once

#include <sys/types.h>

#include <string>

namespace ovix::sim::token {

// A file descriptor, closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;
  ~Descriptor();

  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  void Reset();

 private:
  int descriptor_ = -1;
};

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
  Descriptor listener_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace ovix::sim::token
