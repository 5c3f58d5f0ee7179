#include "core/pin_source.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/tool_error.h"

namespace ovix::tool {
namespace {

constexpr std::size_t kMaxPinLength = 8;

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

std::string FirstLine(std::string text) {
  const std::size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

}  // namespace

std::string ReadSecretFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
  std::string line;
  std::getline(file, line);
  return FirstLine(line);
}

std::string PromptSecret(std::string_view prompt) {
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) throw ToolError("no PIN: give --pin-file, set OVIX_PIN, or run on a terminal");
  std::string answer;
  {
    EchoOff quiet(terminal);
    (void)!write(terminal, prompt.data(), prompt.size());
    char character = 0;
    while (read(terminal, &character, 1) == 1 && character != '\n') answer.push_back(character);
  }
  close(terminal);
  return FirstLine(answer);
}

std::string ReadPin(const std::string& file, const char* variable, std::string_view prompt) {
  std::string pin;
  if (!file.empty()) {
    pin = ReadSecretFile(file);
  } else if (const char* value = getenv(variable); value != nullptr && *value != '\0') {
    pin = value;
  } else {
    pin = PromptSecret(prompt);
  }
  if (pin.empty() || pin.size() > kMaxPinLength) throw ToolError("a PIN has 1 to 8 characters");
  return pin;
}

}  // namespace ovix::tool
