#include "log/host_program.h"

#include <unistd.h>

#include <climits>

#include "frame/never_destroyed.h"

namespace ovix {
namespace {

std::string ReadHostProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

const std::string& HostProgramPath() {
  // Records may still come after static destructors have run.
  static NeverDestroyed<const std::string> path(ReadHostProgramPath());
  return path.get();
}

}  // namespace ovix
