/*
 * Holds one anonymous mapping for the object's lifetime. Its pages start zeroed, so Text() is
 * empty until something is written.
 */
#include "core/large_reply.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "core/tool_error.h"

namespace ovix::tool {

LargeReply::LargeReply(std::size_t capacity)
    : memory_(mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)),
      capacity_(capacity) {
  if (memory_ == MAP_FAILED) {
    throw ToolError("cannot reserve room for a reply of up to " + std::to_string(capacity) +
                    " characters: " + std::strerror(errno));
  }
}

LargeReply::~LargeReply() { munmap(memory_, capacity_); }

std::string LargeReply::Text() const {
  const char* text = static_cast<const char*>(memory_);
  // The search for the NUL stops at the capacity, so a completely filled mapping is not read past
  // its end.
  return std::string(text, strnlen(text, capacity_));
}

}  // namespace ovix::tool
