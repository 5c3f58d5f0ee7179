// The demo's own directory, readable by its user only; it goes with everything in it,
// unless the user asked to keep it.
#pragma once

#include <filesystem>

namespace ovix::tool {

// $XDG_RUNTIME_DIR when it is a directory of the user's that nobody else can write to
// (it goes with the user's last session, whatever happens to the demo), else $TMPDIR or
// /tmp.
std::filesystem::path DemoBaseDirectory();

class PrivateDirectory {
 public:
  // A new one in `base`, once the directories that ended demos left there are removed;
  // or, when `kept` is given, that one, made and kept: it must not exist, or be an
  // empty directory of the user's that is not a link, else a CommandLineError.
  PrivateDirectory(const std::filesystem::path& base, const std::filesystem::path& kept);
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool kept() const { return kept_; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

}  // namespace ovix::tool
