// What every exported function shares: nothing thrown crosses the C boundary, a
// device operation needs an open token before anything else is looked at, and text
// results are written with their NUL.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "frame/last_error.h"
#include "frame/library.h"

namespace ovix {

template <typename Body>
int GuardedExport(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    SetLastError(kStatusFault);
    return kFailed;
  }
}

template <typename Body>
int DeviceExport(Body&& body) noexcept {
  return GuardedExport([&] { return Device().IsOpen() ? body() : kNotOpen; });
}

inline void WriteText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
}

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
