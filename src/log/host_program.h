// The executable of the process that loaded the library.
#pragma once

#include <string>

namespace ovix {

// Its full path, at most PATH_MAX characters; empty when the system does not tell.
std::string HostProgramPath();

}  // namespace ovix
