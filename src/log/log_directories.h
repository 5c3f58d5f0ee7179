// The two directories that each get a copy of every record. They are looked up for
// every record, so a host that changes its environment is followed at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovix {

// $XDG_STATE_HOME/_Ovixlog, else $HOME/.local/state/_Ovixlog; none without either.
std::optional<std::string> UserLogDirectory();

// <directory of the program>/LOG/_Ovix_log; none when the path has no directory.
std::optional<std::string> ProgramLogDirectory(std::string_view program_path);

}  // namespace ovix
