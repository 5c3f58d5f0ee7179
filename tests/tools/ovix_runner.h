// Runs the ovix program as a user would, against the ovix-sim of a SimWorld.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "integration/sim_world.h"

namespace ovix::tool_tests {

struct OvixOutcome {
  int exit_status = -1;  // -1: killed by a signal, or had to be killed
  std::string out;
  std::string err;
};

// An ovix that was started and not yet waited for, so that a test can watch its output
// as it comes and signal it; killed and waited for when it goes unfinished.
class StartedOvix {
 public:
  StartedOvix(pid_t pid, int out, int err);
  ~StartedOvix();
  StartedOvix(const StartedOvix&) = delete;
  StartedOvix& operator=(const StartedOvix&) = delete;

  pid_t pid() const { return pid_; }
  // Reads its output until stdout holds `text`; false when the output ends or
  // `limit_seconds` pass first.
  bool AwaitOutput(const std::string& text, int limit_seconds);
  // Reads its output to the end and waits for it; killed after `limit_seconds`.
  OvixOutcome Finish(int limit_seconds = 60);

 private:
  // Reads until `done` holds or both streams end; false at the deadline.
  bool ReadUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done);

  pid_t pid_;
  pollfd streams_[2];
  OvixOutcome outcome_;
};

// Starts ovix with `arguments` and the environment of this process changed by
// `environment` (an empty value removes the variable), in a session of its own: it has
// no terminal to prompt on. Its standard input is `input`, or /dev/null for -1.
StartedOvix StartOvix(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {},
                      int input = -1);

// The same, run to its end; killed after `limit_seconds`.
OvixOutcome RunOvix(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {},
                    int limit_seconds = 60, int input = -1);

// A pipe holding `text`, whose read end is a standard input for ovix; the write end stays
// open as long as the pipe when `keep_writing`, so that the reader never sees its end.
class InputPipe {
 public:
  explicit InputPipe(const std::string& text, bool keep_writing = false);
  ~InputPipe();
  InputPipe(const InputPipe&) = delete;
  InputPipe& operator=(const InputPipe&) = delete;

  int read_end() const { return ends_[0]; }

 private:
  int ends_[2] = {-1, -1};
};

// A world with one provisioned token and ovix pointed at it through the environment.
class ToolWorld : public integration::SimWorld {
 protected:
  // OVIX_TOKEN_SIM, OVIX_PROXY and OVIX_PIN of this world, and the C locale, in which
  // lines carry the token's texts as they came.
  std::map<std::string, std::string> WorldEnvironment() const;
  OvixOutcome Ovix(const std::vector<std::string>& arguments) const {
    return RunOvix(arguments, WorldEnvironment());
  }
};

}  // namespace ovix::tool_tests
