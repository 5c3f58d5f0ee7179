// The demo's own directory, readable by its user only; it goes with everything in it.
#pragma once

#include <filesystem>

namespace ovix::tool {

// $XDG_RUNTIME_DIR when it is a directory of the user's that nobody else can write to
// (it goes with the user's last session, whatever happens to the demo), else $TMPDIR or
// /tmp.
std::filesystem::path DemoBaseDirectory();

class PrivateDirectory {
 public:
  // In `base`, once the directories that ended demos left there are removed.
  explicit PrivateDirectory(const std::filesystem::path& base);
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace ovix::tool
