#include "frame/last_error.h"

#include <atomic>
#include <cstdio>

namespace ovix {
namespace {

// Callers serialise whole operations themselves; atomic only keeps concurrent
// readers and writers free of a data race.
std::atomic<std::uint32_t> last_error{0};

}  // namespace

std::uint32_t LastError() { return last_error.load(std::memory_order_relaxed); }

void SetLastError(std::uint32_t status) { last_error.store(status, std::memory_order_relaxed); }

std::string LastErrorText(std::uint32_t status) {
  char text[16];
  if (status == 0) {
    std::snprintf(text, sizeof text, "%.2x", 0u);
  } else if (status & 0xFF000000u) {
    std::snprintf(text, sizeof text, "%.8x", status);
  } else {
    std::snprintf(text, sizeof text, "09%.4x", status % 0xFFFFu);
  }
  return text;
}

}  // namespace ovix
