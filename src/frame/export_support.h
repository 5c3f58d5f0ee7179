// What every exported function shares: nothing thrown crosses the C boundary, the
// host cannot cancel a thread in the middle of one, and text results are written with
// their NUL. The exchanges of one operation all run against its one deadline.
#pragma once

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "frame/call_deadline.h"
#include "frame/last_error.h"

namespace ovix {

// Cancellation is held off for one call and acted on at the host's next cancellation
// point. Cancelled inside, a call would unwind through the catch-all below, which the
// runtime answers by aborting the process, and it would leave a command half done.
class CancellationHeldOff {
 public:
  CancellationHeldOff() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_); }
  CancellationHeldOff(const CancellationHeldOff&) = delete;
  CancellationHeldOff& operator=(const CancellationHeldOff&) = delete;
  ~CancellationHeldOff() { pthread_setcancelstate(previous_, nullptr); }

 private:
  int previous_ = PTHREAD_CANCEL_ENABLE;
};

// Anything thrown inside `body` becomes `on_fault`.
template <typename Result, typename Body>
Result Contained(Result on_fault, Body&& body) noexcept {
  CancellationHeldOff held_off;
  try {
    return body();
  } catch (...) {
    return on_fault;
  }
}

// A fault inside an operation is reported like a fault inside an exchange.
template <typename Body>
int GuardedExport(Body&& body) noexcept {
  CancellationHeldOff held_off;
  CallDeadlineScope call_deadline;
  try {
    return body();
  } catch (...) {
    SetLastError(kStatusFault);
    return kFailed;
  }
}

// For the few exports that take a missing text as an empty one.
inline std::string_view TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

inline void WriteText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
}

// A NUL-terminated copy of `text` in a block of the C heap, which the caller releases
// with OX_FreeMemory.
inline char* NewTextBlock(std::string_view text) {
  char* block = static_cast<char*>(std::malloc(text.size() + 1));
  if (block == nullptr) throw std::bad_alloc();
  WriteText(block, text);
  return block;
}

// A caller's text buffer of a documented size. A text that would not fit is refused
// and the buffer keeps what it held.
class CallerText {
 public:
  CallerText(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {}

  [[nodiscard]] bool Set(std::string_view text) {
    if (text.size() >= size_) return false;
    WriteText(buffer_, text);
    return true;
  }

 private:
  char* buffer_;
  std::size_t size_;
};

// Runs `body` (std::string& -> result) and copies its text into `out` on success only,
// so that a failed call leaves the caller's buffer as it was.
template <typename Body>
int WithTextResult(char* out, Body&& body) {
  if (out == nullptr) return kBadArgument;
  std::string text;
  int result = body(text);
  if (result == kOk) WriteText(out, text);
  return result;
}

}  // namespace ovix
