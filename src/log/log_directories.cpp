#include "log/log_directories.h"

#include <stdlib.h>

#include <algorithm>

namespace ovix {
namespace {

// An empty variable is as good as none: it would put the log at the file system's root.
// A set-uid host takes neither from whoever started it.
const char* Variable(const char* name) {
  const char* value = secure_getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::string LogDirectory::Path() const {
  std::string path = base;
  for (const std::string& component : components) {
    if (!path.ends_with('/')) path.push_back('/');
    path.append(component);
  }
  return path;
}

std::optional<LogDirectory> UserLogDirectory() {
  const char* state = Variable("XDG_STATE_HOME");
  if (state != nullptr && *state == '/') return LogDirectory{state, {"_Ovixlog"}};
  if (const char* home = Variable("HOME")) {
    return LogDirectory{home, {".local", "state", "_Ovixlog"}};
  }
  return std::nullopt;
}

std::optional<LogDirectory> ProgramLogDirectory(std::string_view program_path) {
  // An installed program's directory is no place for a log: a client in /usr/bin run
  // as root would grow /usr/bin/LOG.
  if (program_path.starts_with("/usr/")) return std::nullopt;
  const std::size_t last_slash = program_path.rfind('/');
  if (last_slash == std::string_view::npos) return std::nullopt;
  // A program at the root keeps the root's slash as its directory.
  const std::size_t directory_length = std::max<std::size_t>(last_slash, 1);
  return LogDirectory{std::string(program_path.substr(0, directory_length)), {"LOG", "_Ovix_log"}};
}

ChosenLogDirectories ChooseLogDirectories(std::string_view program_path) {
  const char* setting = Variable("OVIX_LOG");
  const std::string_view chosen = setting != nullptr ? setting : "";
  if (chosen == "off") return {};
  if (chosen == "user") return {{UserLogDirectory()}};
  if (chosen.starts_with('/')) return {{LogDirectory{setting, {}}}};
  return {{UserLogDirectory(), ProgramLogDirectory(program_path)}, setting};
}

}  // namespace ovix
