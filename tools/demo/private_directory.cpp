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
  if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &status) == 0 && S_ISDIR(status.st_mode) &&
      status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 && access(runtime, W_OK | X_OK) == 0) {
    return runtime;
  }
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : temporary;
}

PrivateDirectory::PrivateDirectory(const std::filesystem::path& base) {
  RemoveStaleDirectories(base);
  // mkdtemp makes it mode 0700.
  std::string pattern = (base / (OwnDirectoryPrefix() + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw ToolError("cannot make a directory like " + pattern + ": " + strerror(errno));
  path_ = pattern;
}

PrivateDirectory::~PrivateDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace ovix::tool
