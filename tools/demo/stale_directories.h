// What a demo that was killed leaves behind: its directory, with the state of a token and
// its keys. Every demo names its directory after its process and that process's start
// time, so that a later demo can tell a directory still in use from one whose demo has
// ended, even when its process number has gone to another process since.
#pragma once

#include <filesystem>
#include <string>

namespace ovix::tool {

// The start of the names of this process's directories; six characters of mkdtemp's
// follow it.
std::string OwnDirectoryPrefix();

// Removes the directories in `base` that are the user's, are named as a demo names them,
// and whose demo has ended; whatever cannot be looked at or removed stays.
void RemoveStaleDirectories(const std::filesystem::path& base);

}  // namespace ovix::tool
