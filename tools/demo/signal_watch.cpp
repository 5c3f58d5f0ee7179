#include "demo/signal_watch.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "core/tool_error.h"

namespace ovix::tool {
namespace {

volatile sig_atomic_t received_signal = 0;
int wake_pipe[2] = {-1, -1};

void NoteSignal(int signal) {
  const int saved_errno = errno;
  if (signal != SIGCHLD && received_signal == 0) received_signal = signal;
  // A full pipe already holds a wakeup.
  [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], "", 1);
  errno = saved_errno;
}

}  // namespace

SignalWatch::SignalWatch() {
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw ToolError(std::string("cannot make a pipe: ") + strerror(errno));
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // Restarting keeps the library's calls going; the waits here use poll, which a
    // signal always ends.
    action.sa_flags = SA_RESTART | (kSignals[i] == SIGCHLD ? SA_NOCLDSTOP : 0);
    sigaction(kSignals[i], nullptr, &previous_[i]);
    // An ignored SIGCHLD would have the kernel reap the children before they are waited for.
    if (kSignals[i] == SIGCHLD || previous_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous_pipe_);
}

SignalWatch::~SignalWatch() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  sigaction(SIGPIPE, &previous_pipe_, nullptr);
  close(wake_pipe[0]);
  close(wake_pipe[1]);
  wake_pipe[0] = wake_pipe[1] = -1;
}

int ReceivedSignal() { return received_signal; }

int WakeDescriptor() { return wake_pipe[0]; }

void DrainWakeups() {
  char buffer[64];
  while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

Interrupted::Interrupted(int signal)
    : std::runtime_error(std::string("interrupted by SIG") + sigabbrev_np(signal)), signal_(signal) {}

void ThrowIfInterrupted() {
  if (received_signal != 0) throw Interrupted(received_signal);
}

}  // namespace ovix::tool
