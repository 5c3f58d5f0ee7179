// A file descriptor closed when its scope ends, however it ends.
#pragma once

#include <unistd.h>

namespace ovix::tool {

class ClosedAtEnd {
 public:
  explicit ClosedAtEnd(int descriptor) : descriptor_(descriptor) {}
  ~ClosedAtEnd() { close(descriptor_); }
  ClosedAtEnd(const ClosedAtEnd&) = delete;
  ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;

 private:
  int descriptor_;
};

}  // namespace ovix::tool
