// The signals that end the demo early (SIGINT, SIGTERM, SIGHUP) are only noted by their
// handler: the demo looks at the note between its steps and in every wait, and cleans up
// on its ordinary path. A child's exit wakes the waits as well, so that none of them has
// to poll on a timer.
#pragma once

#include <signal.h>

#include <iterator>
#include <stdexcept>

namespace ovix::tool {

// Catches the signals while it lives (leaving alone any that this process was started
// with ignored, as under nohup) and puts back what was there when it goes. It ignores
// SIGPIPE meanwhile, so that a reader of the progress lines who goes away early does not
// end the demo before it has cleaned up.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD};
  struct sigaction previous_[std::size(kSignals)] = {};
  struct sigaction previous_pipe_ = {};
};

// The first ending signal that arrived, or 0.
int ReceivedSignal();

// Readable whenever a watched signal has arrived since the last DrainWakeups.
int WakeDescriptor();
void DrainWakeups();

// Unwinds the demo once an ending signal has arrived.
class Interrupted : public std::runtime_error {
 public:
  explicit Interrupted(int signal);
  int signal() const { return signal_; }

 private:
  int signal_;
};

void ThrowIfInterrupted();

}  // namespace ovix::tool
