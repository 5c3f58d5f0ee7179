// A log directory kept to its last 45 day files.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

namespace ovix {

// The day file of a directory that was last pruned for, as a hash of its path. A
// directory is pruned when the process first writes to a day file there, not for every
// record: in a directory with many entries each scan takes long.
class PruningMark {
 public:
  // True only for the first of the records that bring a new `day_file`.
  bool MoveTo(std::size_t day_file) {
    return last_.exchange(day_file, std::memory_order_relaxed) != day_file;
  }

 private:
  std::atomic<std::size_t> last_{0};
};

// Deletes the oldest day files by name until 45 remain, `todays_file` counted whether it
// exists yet or not. Only regular files named exactly like day files are counted or
// deleted, and today's file never is.
void PruneDayFiles(int directory, std::string_view todays_file);

}  // namespace ovix
