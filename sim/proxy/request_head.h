// Where a request's head ends, found as its bytes arrive, and the limits a head keeps.
#pragma once

#include <cstddef>
#include <string_view>

namespace ovix::sim::proxy {

struct HeadLimits {
  std::size_t bytes = 64 * 1024;  // the request line, the header fields and the empty line
  std::size_t lines = 100;        // the request line and the header fields
};

// Ends a head where httplib does: at the first line after the request line that is only
// CRLF. Each byte is looked at once, however the head is cut into arrivals.
class HeadScanner {
 public:
  enum class State { kIncomplete, kComplete, kTooLarge };

  explicit HeadScanner(HeadLimits limits) : limits_(limits) {}

  // `received` is all of the request received so far: what the last call saw and what
  // came since.
  State Scan(std::string_view received);
  // The head's length once it is complete.
  std::size_t length() const { return scanned_; }

 private:
  HeadLimits limits_;
  std::size_t scanned_ = 0;
  std::size_t line_start_ = 0;
  std::size_t lines_ = 0;
};

}  // namespace ovix::sim::proxy
