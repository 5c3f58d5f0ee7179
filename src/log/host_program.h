// The executable of the process that loaded the library.
#pragma once

#include <string_view>

namespace ovix {

// Its full path, at most PATH_MAX characters; empty when the system does not tell. Read
// once: a process keeps its executable until it replaces itself, and a fork keeps it too.
std::string_view HostProgramPath();

}  // namespace ovix
