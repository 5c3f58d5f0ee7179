#include "core/pin_source.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "core/closed_at_end.h"
#include "core/tool_error.h"

namespace ovix::tool {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

// How long a pipe on standard input may take to bring its PIN.
constexpr std::chrono::seconds kPipeLimit{10};

const char* const kLengthRule = "a PIN has 1 to 8 characters";

// The terminal's settings while echo is off, so that an interrupt gives them back.
int prompt_terminal = -1;
termios saved_terminal{};

void RestoreTerminalAndDie(int signal_number) {
  tcsetattr(prompt_terminal, TCSAFLUSH, &saved_terminal);
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

class EchoOff {
 public:
  explicit EchoOff(int terminal) {
    tcgetattr(terminal, &saved_terminal);
    prompt_terminal = terminal;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      struct sigaction action{};
      action.sa_handler = RestoreTerminalAndDie;
      sigaction(signal_number, &action, &previous_[Index(signal_number)]);
    }
    termios quiet = saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(terminal, TCSAFLUSH, &quiet);
  }
  ~EchoOff() {
    tcsetattr(prompt_terminal, TCSAFLUSH, &saved_terminal);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      sigaction(signal_number, &previous_[Index(signal_number)], nullptr);
    }
    prompt_terminal = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  static int Index(int signal_number) {
    switch (signal_number) {
      case SIGINT: return 0;
      case SIGTERM: return 1;
      case SIGHUP: return 2;
      default: return 3;
    }
  }
  struct sigaction previous_[4]{};
};

[[noreturn]] void FailReading(const std::string& source) {
  throw InputFileError("cannot read the PIN from " + source + ": " + strerror(errno));
}

// Until `descriptor` has something to read, or forever without a deadline.
void AwaitInput(int descriptor, const std::optional<Deadline>& deadline, const std::string& source) {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        throw InputFileError("no PIN came from " + source + " within " + std::to_string(kPipeLimit.count()) + " seconds");
      }
      timeout = static_cast<int>(left.count());
    }
    pollfd wait{descriptor, POLLIN, 0};
    const int ready = poll(&wait, 1, timeout);
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) FailReading(source);
  }
}

// The first line of `descriptor` into `pin`: never more than a PIN and a line end (CR LF),
// and a byte at a time, so that what follows the line stays for the next reader of the
// same pipe (the new PIN after the old one).
void ReadFirstLine(int descriptor, const std::optional<Deadline>& deadline, const std::string& source, Pin& pin) {
  char byte = 0;
  bool carriage_return = false;
  for (std::size_t taken = 0; taken < Pin::kMaxLength + 2;) {
    AwaitInput(descriptor, deadline, source);
    const ssize_t received = read(descriptor, &byte, 1);
    if (received < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (received < 0) FailReading(source);
    if (received == 0 || byte == '\n') break;
    ++taken;
    if (byte == '\0') {
      // The library takes the PIN as a C string: a NUL would send a shorter PIN and cost a try.
      throw InputFileError("the first line from " + source + " holds a NUL byte, which no PIN can carry");
    }
    if (byte == '\r') {
      carriage_return = true;
    } else if (!carriage_return && !pin.Append(byte)) {
      explicit_bzero(&byte, sizeof byte);
      throw InputFileError("the first line from " + source + " is longer than a PIN: " + kLengthRule);
    }
  }
  explicit_bzero(&byte, sizeof byte);
}

void ReadFromTerminal(int terminal, std::string_view prompt, Pin& pin) {
  EchoOff quiet(terminal);
  (void)!write(terminal, prompt.data(), prompt.size());
  ReadFirstLine(terminal, std::nullopt, "the terminal", pin);
}

void PromptInto(std::string_view prompt, Pin& pin) {
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) throw CommandLineError("no PIN: give --pin-file, set OVIX_PIN, or run on a terminal");
  const ClosedAtEnd closed(terminal);
  ReadFromTerminal(terminal, prompt, pin);
}

// "-": a person at a terminal, a pipe that brings the PIN in time, or a regular file.
void ReadStandardInput(std::string_view prompt, Pin& pin) {
  const std::string source = "standard input";
  struct stat status {};
  if (fstat(STDIN_FILENO, &status) != 0) FailReading(source);
  if (isatty(STDIN_FILENO)) {
    ReadFromTerminal(STDIN_FILENO, prompt, pin);
  } else if (S_ISFIFO(status.st_mode)) {
    ReadFirstLine(STDIN_FILENO, std::chrono::steady_clock::now() + kPipeLimit, source, pin);
  } else if (S_ISREG(status.st_mode)) {
    ReadFirstLine(STDIN_FILENO, std::nullopt, source, pin);
  } else {
    throw InputFileError("standard input is neither a terminal, a pipe nor a regular file: no PIN read from it");
  }
}

// A link to the user's PIN file is followed; what it leads to must be a regular file,
// which the descriptor itself shows. The open does not wait for a FIFO's writer.
void ReadSecretFile(const std::string& path, Pin& pin) {
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) FailReading(path);
  const ClosedAtEnd closed(file);
  struct stat status {};
  if (fstat(file, &status) != 0) FailReading(path);
  if (!S_ISREG(status.st_mode)) throw InputFileError(path + " is not a regular file: no PIN read from it");
  ReadFirstLine(file, std::nullopt, path, pin);
}

}  // namespace

Pin PromptSecret(std::string_view prompt) {
  Pin pin;
  PromptInto(prompt, pin);
  return pin;
}

Pin ReadPin(const std::string& file, const char* variable, std::string_view prompt) {
  // Before the PIN is anywhere in this process's memory.
  prctl(PR_SET_DUMPABLE, 0);
  Pin pin;
  if (file == "-") {
    ReadStandardInput(prompt, pin);
  } else if (!file.empty()) {
    ReadSecretFile(file, pin);
  } else if (const char* value = getenv(variable); value != nullptr && *value != '\0') {
    for (; *value != '\0'; ++value) {
      if (!pin.Append(*value)) throw CommandLineError(kLengthRule);
    }
  } else {
    PromptInto(prompt, pin);
  }
  if (pin.empty()) throw ToolError(kLengthRule, file.empty() ? ExitStatus::kFailure : ExitStatus::kBadInputFile);
  return pin;
}

}  // namespace ovix::tool
