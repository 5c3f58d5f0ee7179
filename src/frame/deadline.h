// One time limit for a whole operation. Signals, retries and partial transfers use up
// the same budget instead of starting a fresh wait each time.
#pragma once

#include <chrono>

namespace ovix {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // No limit: a wait that only other bounds end.
  Deadline() = default;
  explicit Deadline(std::chrono::milliseconds budget) : end_(Clock::now() + budget) {}

  // Whole milliseconds left, rounded up and held within what poll(2) takes; 0 once passed.
  int MillisecondsLeft() const;
  bool Passed() const { return MillisecondsLeft() == 0; }

  // Earlier is less, so that std::min gives the deadline that comes first.
  auto operator<=>(const Deadline&) const = default;

 private:
  Clock::time_point end_ = Clock::time_point::max();
};

// Waits until `descriptor` reports one of `events` (or an error or hang-up, which the
// next call on it will tell about). False when the deadline passes first or poll fails.
bool WaitForDescriptor(int descriptor, short events, const Deadline& deadline);

// After a call on a non-blocking descriptor that moved nothing and failed with `error`:
// whether to call again, which is after a signal, or once the descriptor is ready in time.
bool ReadyForRetry(int error, int descriptor, short events, const Deadline& deadline);

}  // namespace ovix
