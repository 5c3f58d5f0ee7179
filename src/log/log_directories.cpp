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

// Gives `piece` each part of the directory's whole path in turn: the base, then each
// folder after a slash unless the path so far ends with one.
template <typename Piece>
void ForEachPathPiece(const LogDirectory& directory, Piece piece) {
  piece(directory.base);
  bool after_slash = directory.base.ends_with('/');
  for (const std::string& component : directory.components) {
    if (!after_slash) piece("/");
    piece(component);
    after_slash = component.empty() || component.ends_with('/');
  }
}

}  // namespace

std::string LogDirectory::Path() const {
  std::string path;
  ForEachPathPiece(*this, [&](std::string_view piece) { path.append(piece); });
  return path;
}

bool LogDirectory::IsPathOf(std::string_view path, std::string_view file) const {
  bool same = true;
  ForEachPathPiece(*this, [&](std::string_view piece) {
    same = same && path.starts_with(piece);
    if (same) path.remove_prefix(piece.size());
  });
  return same && path.size() == file.size() + 1 && path.front() == '/' && path.ends_with(file);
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
