/*
 * Runs the ovix-sim program as a child process and points the library at it. Each run goes through
 * Spawn, which connects the child's stdout to a pipe, ReadOutput, which reads it against a
 * deadline, and a wait that reaps the child. SimWorld::SetUp provisions a token into a state file,
 * starts `serve` on that same file, and only then gives the library the socket path and the port,
 * which is known once the ready line has been read. TearDown goes the other way: the library lets
 * go first, then the simulator is stopped.
 */
#include "integration/sim_world.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "ovixbase.h"

// POSIX leaves this declaration to the program; passing it on gives the child the test's own
// environment.
extern char** environ;

namespace ovix::integration {
namespace {

// Also bounds the whole output of runs that end by themselves, not just the wait for the ready
// line.
constexpr std::chrono::seconds kStartLimit{20};
constexpr std::chrono::seconds kStopLimit{10};

// The caller owns both members: it must close `output` and reap `pid`, or a descriptor or a zombie
// stays behind.
struct Spawned {
  pid_t pid;
  int output;  // the child's stdout
};

Spawned Spawn(const std::vector<std::string>& arguments, bool with_errors = false) {
  int pipe_ends[2];
  // Close-on-exec keeps both pipe ends out of any program started later. The copies made by dup2
  // do not inherit the flag, so the child keeps its stdout.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  if (with_errors) posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(OVIX_SIM_PROGRAM));
  // These pointers borrow from `arguments`, which outlives the posix_spawn call; the interface
  // wants char* but does not write through them.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself.
  int failed = posix_spawn(&pid, OVIX_SIM_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or reading would never reach end of file after the child
  // has gone.
  close(pipe_ends[1]);
  if (failed != 0) {
    close(pipe_ends[0]);
    throw std::runtime_error("cannot start " OVIX_SIM_PROGRAM);
  }
  return {pid, pipe_ends[0]};
}

// Everything the child writes until it closes its output, or the first line, within the limit.
std::string ReadOutput(int descriptor, bool first_line_only, std::chrono::seconds limit) {
  // One deadline for the whole read: each poll gets only the time that is left, so a child that
  // trickles output cannot stretch the limit.
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text;
  for (;;) {
    if (first_line_only && text.find('\n') != std::string::npos) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("ovix-sim said nothing in time: " + text);
    pollfd wait{descriptor, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the check above ends the loop once
    // the time is up.
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t received = read(descriptor, buffer, sizeof buffer);
    // At end of file the text so far is returned even if no newline came, so a caller that wants a
    // full line has to check for it.
    if (received <= 0) break;
    text.append(buffer, static_cast<std::size_t>(received));
  }
  return text;
}

// Returns the exit status, or -1 if a signal ended the child or it outlived the limit and was
// killed here. The second waitpid blocks, so the killed child is reaped as well.
int WaitWithin(pid_t pid, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns the first capture group, so `pattern` must have one; no match throws with both texts in
// the message.
std::string Match(const std::string& text, const std::string& pattern) {
  std::smatch found;
  if (!std::regex_search(text, found, std::regex(pattern))) throw std::runtime_error("no " + pattern + " in " + text);
  return found[1];
}

}  // namespace

// The reference points into `types` and holds only while that vector is unchanged.
const ProvisionedType& ProvisionedToken::Type(int number) const {
  for (const ProvisionedType& type : types) {
    if (type.type == number) return type;
  }
  throw std::runtime_error("no type " + std::to_string(number));
}

SimulatorProcess::SimulatorProcess(const std::filesystem::path& state, const std::filesystem::path& socket,
                                   bool serves_iscsi) {
  // Port 0 lets the system pick a free port, so parallel tests do not collide; the ready line
  // tells which one it was.
  std::vector<std::string> arguments{"serve", "--state", state.string(), "--token-socket", socket.string(),
                                     "--proxy", "127.0.0.1:0"};
  if (serves_iscsi) arguments.insert(arguments.end(), {"--iscsi", "127.0.0.1:0"});
  Spawned child = Spawn(arguments);
  pid_ = child.pid;
  std::string line;
  // The destructor does not run for an object whose constructor throws, so a child that never got
  // ready has to be killed here.
  try {
    line = ReadOutput(child.output, true, kStartLimit);
  } catch (...) {
    close(child.output);
    Kill();
    throw;
  }
  close(child.output);
  const std::string expected_start = "ready token-socket=" + socket.string() + " proxy=127.0.0.1:";
  if (!line.starts_with(expected_start)) throw std::runtime_error("not the ready line: " + line);
  std::string rest = line.substr(expected_start.size());
  // A rest of "41873\n" gives port 41873. The pattern covers the rest of the text to its end, so
  // an iSCSI part that was not asked for, or a missing one that was, throws.
  port_ = std::stoi(Match(rest, serves_iscsi ? "^([0-9]+) iscsi=127\\.0\\.0\\.1:[0-9]+\n$" : "^([0-9]+)\n$"));
  if (serves_iscsi) iscsi_port_ = std::stoi(Match(rest, " iscsi=127\\.0\\.0\\.1:([0-9]+)\n$"));
}

SimulatorProcess::~SimulatorProcess() {
  if (pid_ > 0) Stop();
}

int SimulatorProcess::Stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = WaitWithin(pid_, kStopLimit);
  // Forgets the reaped pid, so a second Stop or the destructor cannot signal a process that was
  // given the same number later.
  pid_ = -1;
  return status;
}

void SimulatorProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  // Waits without a limit, since SIGKILL cannot be ignored; after this a new process can take over
  // the state.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

CommandOutcome RunSimulator(const std::vector<std::string>& arguments) {
  Spawned child = Spawn(arguments, true);
  std::string output;
  try {
    // Output is drained before the wait: a child that filled the pipe would block in its write and
    // never exit.
    output = ReadOutput(child.output, false, kStartLimit);
  } catch (...) {
    // A `serve` that should have refused to start is still running.
    close(child.output);
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    throw;
  }
  close(child.output);
  return {WaitWithin(child.pid, kStopLimit), output};
}

// Counts newlines, so "a\nb" is one line.
std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

ProvisionedToken ProvisionToken(const std::filesystem::path& state, const std::string& pin) {
  Spawned child = Spawn({"provision", "--state", state.string(), "--pin", pin});
  std::string json = ReadOutput(child.output, false, kStartLimit);
  close(child.output);
  if (WaitWithin(child.pid, kStopLimit) != 0) throw std::runtime_error("provision failed: " + json);
  return ParseProvisionedToken(json);
}

ProvisionedToken ParseProvisionedToken(const std::string& json) {
  ProvisionedToken token;
  // The raw strings need the `re` delimiter because the pattern itself contains a parenthesis
  // followed by a quote.
  token.disk = Match(json, R"re("disk":"([0-9]{12})")re");
  token.pin = Match(json, R"re("pin":"([^"]*)")re");
  // Expects the fields in this order. The lazy `.*?` skips to the nearest section after the
  // lengths, and since a dot does not match a newline, each type has to stand on one line.
  std::regex type_pattern(
      R"re(\{"type":([0-9]+),"key_length_1":([0-9]+),"key_length_2":([0-9]+),"issued_length_1":([0-9]+),"issued_length_2":([0-9]+).*?"section":\{"code":"([0-9A-F]*)","first_number":"([0-9A-F]*)")re");
  for (auto found = std::sregex_iterator(json.begin(), json.end(), type_pattern); found != std::sregex_iterator();
       ++found) {
    const std::smatch& fields = *found;
    // The seven groups are in the member order of ProvisionedType, which the brace initialization
    // depends on.
    token.types.push_back({std::stoi(fields[1]), std::stoi(fields[2]), std::stoi(fields[3]), std::stoi(fields[4]),
                           std::stoi(fields[5]), fields[6], fields[7]});
  }
  return token;
}

void SimWorld::SetUp() {
  token_ = ProvisionToken(state_path(), kPin);
  simulator_ = std::make_unique<SimulatorProcess>(state_path(), token_socket());
  setenv("OVIX_TOKEN_SIM", token_socket().c_str(), 1);
  char address[] = "127.0.0.1";
  char path[] = "/";
  OX_SetAddr(address, simulator_->port(), path);
}

void SimWorld::TearDown() {
  OX_CloseApp();
  OX_DisconnectProxy();
  // googletest calls TearDown even when SetUp failed, and then there may be no simulator.
  if (simulator_) {
    EXPECT_EQ(simulator_->Stop(), 0) << "ovix-sim did not stop cleanly";
  }
  EXPECT_FALSE(std::filesystem::exists(token_socket())) << "the socket was left behind";
  unsetenv("OVIX_TOKEN_SIM");
}

// A failed ASSERT returns from this method only; the caller goes on unless it checks for the
// failure.
void SimWorld::OpenToken() {
  char identity[513] = {};
  ASSERT_EQ(OX_OpenApp(0, identity), 0) << LastError();
  ASSERT_EQ(OX_CheckPIN(token_.pin.c_str()), 0) << LastError();
}

void SimWorld::CrashAndRestart() {
  simulator_->Kill();
  // The new process is built before the old object is destroyed, so the Kill above must come first
  // or two servers would run on the same state.
  simulator_ = std::make_unique<SimulatorProcess>(state_path(), token_socket());
  char address[] = "127.0.0.1";
  char path[] = "/";
  // The restarted simulator may get another port, so the address is set again; the socket path,
  // and with it the environment variable, is unchanged.
  OX_SetAddr(address, simulator_->port(), path);
}

std::string LastError() {
  char text[16] = {};
  OX_GetLastErr(text);
  return text;
}

}  // namespace ovix::integration
