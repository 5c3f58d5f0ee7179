// The exit status classes as --help shows them, from the one table of them.
#pragma once

#include <string>

namespace ovix::tool {

// "Exit status:" and a line per class, "  3  the PIN or ...".
std::string ExitStatusHelp();

}  // namespace ovix::tool
