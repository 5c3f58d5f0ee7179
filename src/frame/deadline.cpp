/*
 * Turns a fixed end time into the time-outs that poll takes, measuring what is left anew before
 * each wait so that signals cannot stretch the total.
 */
#include "frame/deadline.h"

#include <poll.h>

#include <cerrno>
#include <climits>

namespace ovix {

int Deadline::MillisecondsLeft() const {
  // Rounded down, a last 0.4 ms would read as 0 and count as passed too early.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

bool WaitForDescriptor(int descriptor, short events, const Deadline& deadline) {
  for (;;) {
    int left = deadline.MillisecondsLeft();
    if (left == 0) return false;
    pollfd entry{descriptor, events, 0};
    int ready = poll(&entry, 1, left);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool ReadyForRetry(int error, int descriptor, short events, const Deadline& deadline) {
  if (error == EINTR) return true;
  return (error == EAGAIN || error == EWOULDBLOCK) && WaitForDescriptor(descriptor, events, deadline);
}

}  // namespace ovix
