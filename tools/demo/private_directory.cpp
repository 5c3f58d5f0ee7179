/*
 * Chooses where the demo's directory goes, makes it, and removes it when the object ends. A kept
 * directory is checked or made at the path given and then left in place. Otherwise leftovers in
 * the base are cleared first and a new directory with a unique name is made there.
 */
#include "demo/private_directory.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/tool_error.h"
#include "demo/stale_directories.h"

namespace ovix::tool {

std::filesystem::path DemoBaseDirectory() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  struct stat status {};
  // A relative path is refused, and so is write permission for group or others: mode 0700 passes,
  // 0770 does not.
  if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &status) == 0 && S_ISDIR(status.st_mode) &&
      status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 && access(runtime, W_OK | X_OK) == 0) {
    return runtime;
  }
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : temporary;
}

namespace {

// Made 0700, or an empty directory of the user's made so; never one reached through a link.
void MakeKeptDirectory(const std::filesystem::path& path) {
  // Trying mkdir first avoids a gap between looking and making; only an existing path goes on to
  // the checks below.
  if (mkdir(path.c_str(), 0700) == 0) return;
  if (errno != EEXIST) throw ToolError("cannot make the directory " + path.string() + ": " + strerror(errno));
  struct stat status {};
  // lstat describes a link itself and not its target, so a link to a directory fails here.
  if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    throw CommandLineError(path.string() + " exists and is no directory (a link is not followed): --keep takes a new "
                           "or an empty directory");
  }
  std::error_code error;
  if (!std::filesystem::is_empty(path, error) || error) {
    throw CommandLineError(path.string() + " is not empty: --keep takes a new or an empty directory");
  }
  // Ownership is tested first, so the mode of another user's directory is never changed.
  if (status.st_uid != geteuid() || chmod(path.c_str(), 0700) != 0) {
    throw CommandLineError(path.string() + " is not the user's own: --keep takes a new or an empty directory");
  }
}

}  // namespace

PrivateDirectory::PrivateDirectory(const std::filesystem::path& base, const std::filesystem::path& kept) {
  if (!kept.empty()) {
    // Absolute, as ovix-sim and the report are given it.
    path_ = std::filesystem::absolute(kept).lexically_normal();
    MakeKeptDirectory(path_);
    kept_ = true;
    return;
  }
  RemoveStaleDirectories(base);
  // mkdtemp makes it mode 0700.
  std::string pattern = (base / (OwnDirectoryPrefix() + "XXXXXX")).string();
  // mkdtemp replaces the six X characters in the string itself, so pattern holds the real name
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw ToolError("cannot make a directory like " + pattern + ": " + strerror(errno));
  path_ = pattern;
}

PrivateDirectory::~PrivateDirectory() {
  if (kept_) return;
  // With an error code remove_all reports a failure without throwing, which matters in a
  // destructor; RunDemo looks afterwards whether the directory is gone.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace ovix::tool
