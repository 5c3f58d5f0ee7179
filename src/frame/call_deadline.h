// One deadline for a whole exported call, the token's command time-out, however many
// exchanges the call makes: a token that answers every part just in time cannot hold a
// call for longer than one command may take.
#pragma once

#include <chrono>

#include "frame/deadline.h"

namespace ovix {

inline constexpr std::chrono::milliseconds kCallBudget{600000};

// Starts the calling thread's call deadline for as long as it lives. A call inside a
// call on the same thread, where an export runs another as a step, shares the outer
// call's deadline.
class CallDeadlineScope {
 public:
  CallDeadlineScope();
  CallDeadlineScope(const CallDeadlineScope&) = delete;
  CallDeadlineScope& operator=(const CallDeadlineScope&) = delete;
  ~CallDeadlineScope();

 private:
  bool outermost_;
};

// The deadline of the call the calling thread is in; no limit outside any call.
Deadline CurrentCallDeadline();

}  // namespace ovix
