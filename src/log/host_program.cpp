#include "log/host_program.h"

#include <unistd.h>

#include <climits>
#include <cstddef>

namespace ovix {
namespace {

// Off the heap: a host that loads and unloads the library again and again would lose an
// allocation each time, and records may still come after static destructors have run.
struct ProgramPath {
  char text[PATH_MAX];
  std::size_t length;
};

ProgramPath ReadHostProgramPath() {
  ProgramPath path{};
  const ssize_t length = readlink("/proc/self/exe", path.text, sizeof path.text);
  path.length = length > 0 ? static_cast<std::size_t>(length) : 0;
  return path;
}

}  // namespace

std::string_view HostProgramPath() {
  static const ProgramPath path = ReadHostProgramPath();
  return {path.text, path.length};
}

}  // namespace ovix
