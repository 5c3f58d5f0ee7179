/*
 * Walks from the base down to the last folder, opening each folder relative to the descriptor of
 * the one before, not by its whole path. A folder must pass OnlyIfPrivate before the next is
 * opened in it. An empty descriptor from any step ends the walk and reaches the caller as the
 * failure.
 */
#include "log/private_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace ovix {
namespace {

// For "/a/b" makes "/a", then "/a/b"; the search starts at 1 to pass over the root's slash.
// Results go unchecked, since OpenBase's second open shows whether the directory is there.
void CreateDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
}

UniqueDescriptor OpenBase(const std::string& base) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  UniqueDescriptor opened(open(base.c_str(), kFlags));
  if (opened || errno != ENOENT) return opened;
  CreateDirectories(base);
  return UniqueDescriptor(open(base.c_str(), kFlags));
}

UniqueDescriptor OnlyIfPrivate(UniqueDescriptor opened) {
  // Asked of the descriptor, not the name, so the directory checked is the one used.
  struct stat status;
  if (!opened || fstat(opened.get(), &status) != 0 || !OnlyTheUserCanWrite(status)) {
    return UniqueDescriptor(-1);
  }
  return opened;
}

UniqueDescriptor OpenComponent(int parent, const std::string& name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueDescriptor opened(openat(parent, name.c_str(), kFlags));
  if (!opened && errno == ENOENT) {
    // Made by another record meanwhile is as good as made here.
    mkdirat(parent, name.c_str(), 0700);
    opened = UniqueDescriptor(openat(parent, name.c_str(), kFlags));
  }
  return OnlyIfPrivate(std::move(opened));
}

}  // namespace

bool OnlyTheUserCanWrite(const struct stat& status) {
  static const uid_t user = geteuid();
  // Mode 0755 passes, 0775 fails on the group's write bit.
  return status.st_uid == user && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

UniqueDescriptor OpenPrivateDirectory(const LogDirectory& directory) {
  UniqueDescriptor opened = OpenBase(directory.base);
  // A base that holds the day files itself is vouched for like a folder of the library's.
  if (directory.components.empty()) return OnlyIfPrivate(std::move(opened));
  for (const std::string& component : directory.components) {
    if (opened) opened = OpenComponent(opened.get(), component);
  }
  return opened;
}

}  // namespace ovix
