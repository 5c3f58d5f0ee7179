#include "common/file_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace ovix::sim {
namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void Refuse(const std::string& what, const std::string& reason) {
  throw PlaceRefused(what + ": " + reason);
}

std::string AbsolutePath(const std::string& path) {
  if (path.starts_with('/')) return path;
  char directory[PATH_MAX];
  if (getcwd(directory, sizeof directory) == nullptr) Refuse(path, std::string("getcwd: ") + std::strerror(errno));
  return std::string(directory) + "/" + path;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> components;
  for (std::size_t begin = 0; begin < path.size();) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(begin, end - begin);
    if (!component.empty() && component != ".") components.push_back(std::move(component));
    begin = end + 1;
  }
  return components;
}

// The owner of a directory can always give itself the right to rename what it holds,
// and anyone who may write to it can rename anything in it unless it is sticky: then
// only the owner of an entry can. Root can do anything anyway.
void CheckDirectory(int directory, const std::string& shown) {
  struct stat status {};
  if (fstat(directory, &status) != 0) Refuse(shown, std::strerror(errno));
  if (status.st_uid != geteuid() && status.st_uid != 0) Refuse(shown, "the directory belongs to another user");
  bool others_write = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (others_write && (status.st_mode & S_ISVTX) == 0) {
    Refuse(shown, "the directory is writable by others and not sticky");
  }
}

Descriptor OpenComponent(int parent, const std::string& component, const std::string& shown) {
  Descriptor opened(openat(parent, component.c_str(), kDirectoryFlags));
  if (opened.valid()) return opened;
  int error = errno;
  struct stat status {};
  if (fstatat(parent, component.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(status.st_mode)) Refuse(shown, "a symbolic link, not a directory");
    if (!S_ISDIR(status.st_mode)) Refuse(shown, "not a directory");
  }
  Refuse(shown, std::strerror(error));
}

}  // namespace

std::string FilePlace::PathThroughDirectory() const {
  return "/proc/self/fd/" + std::to_string(directory.get()) + "/" + name;
}

FilePlace OpenFilePlace(const std::string& path) {
  std::string last = path.substr(path.rfind('/') + 1);
  if (last.empty() || last == "." || last == "..") Refuse(path, "the path names no file");
  std::vector<std::string> components = Components(AbsolutePath(path));
  FilePlace place;
  place.name = components.back();
  components.pop_back();
  place.directory = Descriptor(open("/", kDirectoryFlags));
  if (!place.directory.valid()) Refuse("/", std::strerror(errno));
  CheckDirectory(place.directory.get(), "/");
  std::string shown;
  for (const std::string& component : components) {
    shown += "/" + component;
    place.directory = OpenComponent(place.directory.get(), component, shown);
    CheckDirectory(place.directory.get(), shown);
  }
  return place;
}

}  // namespace ovix::sim
