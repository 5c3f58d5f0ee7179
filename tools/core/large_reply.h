// Room for a reply whose size only the token knows. The exports that fill one state
// the most it can take, far more than a token ever sends: a mapping of that size costs
// memory only for the pages that the reply writes, and no reply can overrun it.
#pragma once

#include <cstddef>
#include <string>

namespace ovix::tool {

class LargeReply {
 public:
  // `capacity` characters, all NUL; a ToolError when the system will not map them.
  explicit LargeReply(std::size_t capacity);
  ~LargeReply();
  LargeReply(const LargeReply&) = delete;
  LargeReply& operator=(const LargeReply&) = delete;

  char* data() { return static_cast<char*>(memory_); }
  // What the export wrote: the text before its NUL.
  std::string Text() const;

 private:
  void* memory_;
  std::size_t capacity_;
};

}  // namespace ovix::tool
