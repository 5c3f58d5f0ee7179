/*
 * Starts a program with fork and execv, reads its first output line through a pipe, and waits for
 * it or stops it. The constructor does the redirection; FirstLine, Wait and Stop then sleep in
 * Await, which a deadline or a signal wakeup can end. pid_ is positive while the child has not
 * been collected, and WaitUntil and Stop set it to -1 afterwards, which makes the destructor's
 * Stop unnecessary. FirstLine and Wait let an ending signal interrupt them; Stop does not.
 */
#include "demo/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/tool_error.h"
#include "demo/signal_watch.h"

namespace ovix::tool {
namespace {

constexpr std::size_t kLongestLine = 4096;
constexpr std::chrono::milliseconds kStopLimit{5000};

// Sleeps until `descriptor` (-1 for none) is readable, a signal arrives or the deadline
// passes; false only for the deadline.
bool Await(int descriptor, Deadline deadline, bool interruptible) {
  if (interruptible) ThrowIfInterrupted();
  // Rounded up, so that 0.4 ms left becomes a 1 ms poll and not a zero that reports the deadline
  // too early.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd waits[2] = {{descriptor, POLLIN, 0}, {WakeDescriptor(), POLLIN, 0}};
  // Wakeups left undrained would make the next poll return at once. A poll that times out also
  // returns true; the caller looks once more, and the next call reports the deadline.
  if (poll(waits, 2, static_cast<int>(left.count())) > 0 && waits[1].revents != 0) DrainWakeups();
  if (interruptible) ThrowIfInterrupted();
  return true;
}

// An exit with 3 gives 3; a child ended by SIGTERM (15) gives 143.
int WaitedExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

[[noreturn]] void FailSystemCall(const std::string& what) { throw ToolError(what + ": " + strerror(errno)); }

// In the forked child, where only async-signal-safe calls may be made: the simulator
// starts with every signal at its default, whatever the demo catches or ignores.
void RestoreDefaultActions() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &default_action, nullptr);
}

}  // namespace

ChildProcess::ChildProcess(std::string name, const std::string& program, const std::vector<std::string>& arguments,
                           bool read_output, const std::filesystem::path& error_log)
    : name_(std::move(name)) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers are taken once the vector is complete, because growing it could move the strings.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const int log = open(error_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) FailSystemCall("cannot open " + error_log.string());
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  int output[2] = {-1, -1};
  if (null < 0 || (read_output && pipe2(output, O_CLOEXEC) != 0)) {
    const int saved_errno = errno;
    close(log);
    if (null >= 0) close(null);
    errno = saved_errno;
    FailSystemCall("cannot start " + name_);
  }

  // Signals stay blocked across the fork, so that no handler of the demo runs in the child before
  // its actions are reset.
  sigset_t every_signal;
  sigset_t previous_mask;
  sigfillset(&every_signal);
  sigprocmask(SIG_SETMASK, &every_signal, &previous_mask);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    RestoreDefaultActions();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The demo may have died before the line above took effect.
    if (getppid() != parent) _exit(127);
    dup2(null, STDIN_FILENO);
    dup2(read_output ? output[1] : null, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    // The mask survives execv, so the program would start with its signals blocked without this.
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const int fork_errno = errno;
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  close(log);
  close(null);
  // While the parent held a write end, reading would never reach the end of the output.
  if (read_output) close(output[1]);
  if (pid_ < 0) {
    if (read_output) close(output[0]);
    errno = fork_errno;
    FailSystemCall("cannot start " + name_);
  }
  output_ = output[0];
  // Await also returns for a signal, with nothing to read; a blocking read would then ignore the
  // deadline.
  if (output_ >= 0) fcntl(output_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Stop(kStopLimit);
  if (output_ >= 0) close(output_);
}

std::string ChildProcess::FirstLine(Deadline deadline) {
  std::string text;
  for (;;) {
    const std::size_t end = text.find('\n');
    if (end != std::string::npos) return text.substr(0, end);
    if (text.size() > kLongestLine) throw ToolError(name_ + " printed an overlong line");
    if (!Await(output_, deadline, true)) throw ToolError(name_ + " printed nothing in time");
    char buffer[512];
    const ssize_t received = read(output_, buffer, sizeof buffer);
    if (received == 0) return "";
    if (received > 0) text.append(buffer, static_cast<std::size_t>(received));
  }
}

int ChildProcess::Wait(Deadline deadline) {
  const std::optional<int> status = WaitUntil(deadline, true);
  if (!status) throw ToolError(name_ + " did not end in time");
  return *status;
}

void ChildProcess::Stop(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (WaitUntil(std::chrono::steady_clock::now() + limit, false)) return;
  // The child is not yet collected, so its process number cannot have passed to another process.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::optional<int> ChildProcess::WaitUntil(Deadline deadline, bool interruptible) {
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno != EINTR)) {
      const bool waited = ended == pid_;
      pid_ = -1;
      // -1 means that waitpid failed and no status is known.
      return waited ? WaitedExitStatus(status) : -1;
    }
    if (!Await(-1, deadline, interruptible)) return std::nullopt;
  }
}

}  // namespace ovix::tool
