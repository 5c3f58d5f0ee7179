#include "log/log_directories.h"

#include <cstdlib>

namespace ovix {
namespace {

// An empty variable is as good as none: it would put the log at the file system's root.
const char* Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::optional<std::string> UserLogDirectory() {
  if (const char* state = Variable("XDG_STATE_HOME")) return std::string(state) + "/_Ovixlog";
  if (const char* home = Variable("HOME")) return std::string(home) + "/.local/state/_Ovixlog";
  return std::nullopt;
}

std::optional<std::string> ProgramLogDirectory(std::string_view program_path) {
  const std::size_t last_slash = program_path.rfind('/');
  if (last_slash == std::string_view::npos) return std::nullopt;
  return std::string(program_path.substr(0, last_slash)) + "/LOG/_Ovix_log";
}

}  // namespace ovix
