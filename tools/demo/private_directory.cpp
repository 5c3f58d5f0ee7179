#include "demo/private_directory.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/tool_error.h"

namespace ovix::tool {

PrivateDirectory::PrivateDirectory() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  // mkdtemp makes it mode 0700.
  std::string pattern = ((error ? std::filesystem::path("/tmp") : base) / "ovix-demo-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw ToolError("cannot make a directory like " + pattern + ": " + strerror(errno));
  path_ = pattern;
}

PrivateDirectory::~PrivateDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace ovix::tool
