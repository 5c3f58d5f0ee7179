#include "log/private_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ovix {
namespace {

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

UniqueDescriptor OpenComponent(int parent, const std::string& name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueDescriptor opened(openat(parent, name.c_str(), kFlags));
  if (!opened && errno == ENOENT) {
    // Made by another record meanwhile is as good as made here.
    mkdirat(parent, name.c_str(), 0700);
    opened = UniqueDescriptor(openat(parent, name.c_str(), kFlags));
  }
  struct stat status;
  if (!opened || fstat(opened.get(), &status) != 0 || !OnlyTheUserCanWrite(status)) {
    return UniqueDescriptor(-1);
  }
  return opened;
}

}  // namespace

bool OnlyTheUserCanWrite(const struct stat& status) {
  return status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

UniqueDescriptor OpenPrivateDirectory(const LogDirectory& directory) {
  UniqueDescriptor opened = OpenBase(directory.base);
  for (const std::string& component : directory.components) {
    if (opened) opened = OpenComponent(opened.get(), component);
  }
  return opened;
}

}  // namespace ovix
