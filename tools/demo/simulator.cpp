/*
 * Finds the ovix-sim program, has it provision a token, and then runs it as a server whose proxy
 * port is read from its first output line. The three steps share one directory: both runs of the
 * program are given the same state file and write stderr to the same log. Provisioning has to come
 * before serving, since the server is started on the state that provisioning names. When a run
 * fails, the last line of that log is added to the error.
 */
#include "demo/simulator.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/tool_error.h"

namespace ovix::tool {
namespace {

constexpr std::chrono::seconds kProvisionLimit{10};
constexpr std::chrono::seconds kReadyLimit{10};

std::filesystem::path StatePath(const std::filesystem::path& directory) { return directory / "state.db"; }
std::filesystem::path ErrorLog(const std::filesystem::path& directory) { return directory / "ovix-sim.log"; }

// The error_code overload turns a missing or unreadable path into false instead of an exception.
// The file type is checked as well because X_OK also holds for a directory that may be searched.
bool IsProgram(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// The last line that ovix-sim wrote to stderr, after ": ", or nothing.
std::string LastComplaint(const std::filesystem::path& directory) {
  // A log that cannot be opened fails the first getline, so the result is then empty and the
  // caller's message stands without a reason.
  std::ifstream log(ErrorLog(directory));
  std::string line;
  std::string last;
  while (std::getline(log, line)) {
    if (!line.empty()) last = line;
  }
  return last.empty() ? "" : ": " + last;
}

// The port of "ready token-socket=SOCKET proxy=127.0.0.1:PORT", or 0.
int ReadyPort(const std::string& line, const std::string& socket) {
  // The socket path is part of the match, so a ready line that names another socket also gives 0.
  const std::string start = "ready token-socket=" + socket + " proxy=127.0.0.1:";
  if (!line.starts_with(start)) return 0;
  const std::string digits = line.substr(start.size());
  // At most five digits reach stoi, so it cannot throw: "70000" passes here and is turned into 0
  // by the range check below, while "123456" stops here.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int port = std::stoi(digits);
  return port <= 65535 ? port : 0;
}

}  // namespace

std::string FindSimulatorProgram(const std::string& chosen) {
  if (!chosen.empty()) {
    if (!IsProgram(chosen)) throw CommandLineError("no program to run at " + chosen + " (--sim-program)");
    return chosen;
  }
  // Kept until the final throw, where it decides whether the message can name the running
  // program's path.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && IsProgram(self.parent_path() / "ovix-sim")) return self.parent_path() / "ovix-sim";
  const char* search_path = getenv("PATH");
  std::istringstream directories(search_path != nullptr ? search_path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    // An empty entry in PATH, as between the colons of "/bin::/usr/bin", means the current
    // directory.
    const std::filesystem::path candidate = std::filesystem::path(directory.empty() ? "." : directory) / "ovix-sim";
    if (IsProgram(candidate)) return candidate;
  }
  throw ToolError("ovix-sim is neither beside " + (error ? std::string("this ovix") : self.string()) +
                  " nor on PATH: give --sim-program PATH");
}

std::filesystem::path ProvisionToken(const std::string& program, const std::filesystem::path& directory,
                                     const std::string& pin) {
  // Its output names the PIN, which the demo keeps to itself.
  ChildProcess provision("ovix-sim provision", program, {"provision", "--state", StatePath(directory), "--pin", pin},
                         false, ErrorLog(directory));
  const int status = provision.Wait(std::chrono::steady_clock::now() + kProvisionLimit);
  if (status != 0) {
    throw ToolError("ovix-sim provision failed with exit status " + std::to_string(status) + LastComplaint(directory));
  }
  return StatePath(directory);
}

// Members are built in the order of their declaration, so token_socket_ is set before process_
// takes it as an argument. Proxy port 0 lets the kernel pick a free port, which is why the real
// one has to be read from the ready line. A throw from the body still destroys process_, which is
// complete by then.
ServedSimulator::ServedSimulator(const std::string& program, const std::filesystem::path& directory)
    : token_socket_(directory / "token.sock"),
      process_("ovix-sim serve", program,
               {"serve", "--state", StatePath(directory), "--token-socket", token_socket_, "--proxy", "127.0.0.1:0"},
               true, ErrorLog(directory)) {
  const std::string line = process_.FirstLine(std::chrono::steady_clock::now() + kReadyLimit);
  if (line.empty()) throw ToolError("ovix-sim serve ended before it was ready" + LastComplaint(directory));
  proxy_port_ = ReadyPort(line, token_socket_);
  if (proxy_port_ == 0) throw ToolError("ovix-sim serve printed \"" + line + "\" instead of its ready line");
}

}  // namespace ovix::tool
