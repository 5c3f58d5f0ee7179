// The demo's own directory under $TMPDIR (or /tmp), readable by its user only; it goes
// with everything in it.
#pragma once

#include <filesystem>

namespace ovix::tool {

class PrivateDirectory {
 public:
  PrivateDirectory();
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace ovix::tool
