// A program that the demo runs as its child and that must never outlive it: the kernel
// sends the child SIGTERM when the demo dies, however the demo dies.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ovix::tool {

using Deadline = std::chrono::steady_clock::time_point;

class ChildProcess {
 public:
  // Runs `program` with `arguments`: stdin from /dev/null, stdout into a pipe that
  // FirstLine reads (or to /dev/null without `read_output`), stderr appended to
  // `error_log`. `name` is what messages call it.
  ChildProcess(std::string name, const std::string& program, const std::vector<std::string>& arguments,
               bool read_output, const std::filesystem::path& error_log);
  // Stops it when it is still running.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The first line it prints, without the line end; empty when its output ends first.
  // ToolError past the deadline; Interrupted when an ending signal arrives meanwhile.
  std::string FirstLine(Deadline deadline);
  // Its exit status once it has ended (128 + the signal that ended it); ToolError past
  // the deadline; Interrupted as for FirstLine.
  int Wait(Deadline deadline);
  // SIGTERM, then SIGKILL when it has not ended within `limit`; never interrupted.
  void Stop(std::chrono::milliseconds limit);

 private:
  std::optional<int> WaitUntil(Deadline deadline, bool interruptible);

  std::string name_;
  pid_t pid_ = -1;
  int output_ = -1;
};

}  // namespace ovix::tool
