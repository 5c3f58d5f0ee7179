// A log directory reached so that nobody but the user can have put anything in the
// library's way. The base is the user's or the system's own setting and is opened as it
// is named; no folder the library adds below it is followed through a symbolic link or
// taken over from anyone else.
#pragma once

#include <sys/stat.h>

#include "log/log_directories.h"
#include "log/unique_descriptor.h"

namespace ovix {

// Owned by the effective user, as the first check in the process found it, and writable
// by nobody else.
bool OnlyTheUserCanWrite(const struct stat& status);

// Creates whatever is missing, 0700, the base with its parents. None when a step fails
// or a folder below the base, or a base without folders below it, fails
// OnlyTheUserCanWrite.
UniqueDescriptor OpenPrivateDirectory(const LogDirectory& directory);

}  // namespace ovix
