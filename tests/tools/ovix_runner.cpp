/*
 * Starts the ovix program with chosen arguments, environment and standard input, collects its two
 * output streams through pipes, and reaps it. StartOvix sets up the pipes and hands their read
 * ends, with the pid, to a StartedOvix, which owns them from then on. AwaitOutput and Finish both
 * read through ReadUntil into one shared outcome, so text read while awaiting is also in what
 * Finish returns. Finish clears the pid once the process is reaped, which tells the destructor to
 * leave it alone.
 */
#include "tools/ovix_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace ovix::tool_tests {
namespace {

// Changed names are left out of the copy and then added with their new values, so none appears
// twice. With {"OVIX_PIN", ""} the variable is dropped and not added back.
std::vector<std::string> ChangedEnvironment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string variable = *entry;
    if (!changes.contains(variable.substr(0, variable.find('=')))) result.push_back(variable);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) result.push_back(name + "=" + value);
  }
  return result;
}

}  // namespace

StartedOvix StartOvix(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                      int input) {
  int out_pipe[2];
  int err_pipe[2];
  // The child keeps only the copies that dup2 makes below, which do not carry the close-on-exec
  // flag.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Every signal as a terminal's user has it, even when this test was started with some
  // of them ignored or blocked.
  sigset_t every_signal;
  sigset_t no_signal;
  sigfillset(&every_signal);
  sigemptyset(&no_signal);
  posix_spawnattr_setsigdefault(&attributes, &every_signal);
  posix_spawnattr_setsigmask(&attributes, &no_signal);
  // The signal sets above take effect only through these flags.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv{const_cast<char*>(OVIX_TOOL_PROGRAM)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables = ChangedEnvironment(environment);
  std::vector<char*> envp;
  // These pointers borrow from `variables`, which must stay unchanged until the spawn.
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, OVIX_TOOL_PROGRAM, &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While this process held a write end, the reads would never see the end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (failed != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("cannot start " OVIX_TOOL_PROGRAM);
  }
  return StartedOvix(pid, out_pipe[0], err_pipe[0]);
}

StartedOvix::StartedOvix(pid_t pid, int out, int err) : pid_(pid), streams_{{out, POLLIN, 0}, {err, POLLIN, 0}} {}

StartedOvix::~StartedOvix() {
  for (const pollfd& stream : streams_) {
    if (stream.fd >= 0) close(stream.fd);
  }
  // The pid is -1 after Finish; kill with -1 would signal every process this user may reach.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool StartedOvix::ReadUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) {
  std::string* texts[2] = {&outcome_.out, &outcome_.err};
  while (!done() && (streams_[0].fd >= 0 || streams_[1].fd >= 0)) {
    // Rounds down: with 0.7 ms left this is 0 and counts as the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // On a timeout or an interrupted poll, the loop's own deadline check decides.
    if (poll(streams_, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (streams_[i].fd < 0 || streams_[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t received = read(streams_[i].fd, buffer, sizeof buffer);
      if (received > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(received));
      } else {
        close(streams_[i].fd);
        // poll skips negative descriptors, and the loop ends when both are negative.
        streams_[i].fd = -1;
      }
    }
  }
  return true;
}

bool StartedOvix::AwaitOutput(const std::string& text, int limit_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  auto found = [&] { return outcome_.out.find(text) != std::string::npos; };
  ReadUntil(deadline, found);
  // ReadUntil also returns true when both streams end, so the text is looked for again.
  return found();
}

OvixOutcome StartedOvix::Finish(int limit_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  const bool killed = !ReadUntil(deadline, [] { return false; });
  if (killed) kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // Exit status 3 gives 3; death by a signal or a missed deadline gives -1.
  outcome_.exit_status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome_;
}

OvixOutcome RunOvix(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                    int limit_seconds, int input) {
  return StartOvix(arguments, environment, input).Finish(limit_seconds);
}

// The text is written before anyone reads, so it must fit in the pipe's buffer.
InputPipe::InputPipe(const std::string& text, bool keep_writing) {
  if (pipe2(ends_, O_CLOEXEC) != 0 ||
      write(ends_[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("pipe");
  }
  if (!keep_writing) {
    close(ends_[1]);
    ends_[1] = -1;
  }
}

InputPipe::~InputPipe() {
  for (int end : ends_) {
    if (end >= 0) close(end);
  }
}

std::map<std::string, std::string> ToolWorld::WorldEnvironment() const {
  return {{"OVIX_TOKEN_SIM", token_socket().string()},
          {"OVIX_PROXY", "127.0.0.1:" + std::to_string(simulator_->port())},
          {"OVIX_PIN", token_.pin},
          {"LC_ALL", "C"}};
}

}  // namespace ovix::tool_tests
