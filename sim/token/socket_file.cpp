#include "token/socket_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace ovix::sim::token {
namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
  throw std::runtime_error("token socket " + path + ": " + reason);
}

[[noreturn]] void RefuseWithError(const std::string& path, const char* what) {
  Refuse(path, std::string(what) + ": " + std::strerror(errno));
}

// A name cut short would name another socket.
bool FitsAnAddress(const std::string& path) {
  return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path) && path.find('\0') == std::string::npos;
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::copy(path.begin(), path.end(), address.sun_path);
  return address;
}

const sockaddr* AsSocketAddress(const sockaddr_un& address) { return reinterpret_cast<const sockaddr*>(&address); }

FilePlace CheckedPlace(const std::string& path) {
  try {
    return OpenFilePlace(path);
  } catch (const PlaceRefused& refused) {
    Refuse(path, refused.what());
  }
}

// A socket of the user's own that nobody listens on is what a server that did not stop
// cleanly leaves behind; anything else at the path belongs to someone.
void RemoveStaleSocket(const std::string& path, const FilePlace& place, const sockaddr_un& address) {
  struct stat status {};
  if (fstatat(place.directory.get(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    RefuseWithError(path, "lstat");
  }
  if (!S_ISSOCK(status.st_mode) || status.st_uid != geteuid()) Refuse(path, "the path is taken by something else");
  // Non-blocking, so that a live server with a full backlog cannot hold the probe.
  Descriptor probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe.valid()) RefuseWithError(path, "socket");
  if (connect(probe.get(), AsSocketAddress(address), sizeof address) == 0 || errno != ECONNREFUSED) {
    Refuse(path, "another server is listening on it");
  }
  if (unlinkat(place.directory.get(), place.name.c_str(), 0) != 0) RefuseWithError(path, "unlink");
}

}  // namespace

SocketFile::SocketFile(std::string path) : path_(std::move(path)) {
  // Clients connect by the path given; the server binds through the checked directory,
  // so that the socket lands where the check was made even if a name changed since.
  if (!FitsAnAddress(path_)) {
    Refuse(path_, "the path must be 1 to " + std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes");
  }
  place_ = CheckedPlace(path_);
  std::string bound_path = place_.PathThroughDirectory();
  if (!FitsAnAddress(bound_path)) Refuse(path_, "the socket's name is too long to bind through its directory");
  sockaddr_un address = Address(bound_path);
  RemoveStaleSocket(path_, place_, address);
  Descriptor listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid()) RefuseWithError(path_, "socket");
  // The mask keeps the socket private from the moment it exists; the server is built
  // before any thread starts, so no other file is made under it meanwhile.
  mode_t previous_mask = umask(0177);
  int bound = bind(listener.get(), AsSocketAddress(address), sizeof address);
  int bind_error = errno;
  umask(previous_mask);
  if (bound != 0) Refuse(path_, std::string("bind: ") + std::strerror(bind_error));
  const int directory = place_.directory.get();
  const char* name = place_.name.c_str();
  struct stat status {};
  if (fchmodat(directory, name, 0600, 0) != 0 || fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      listen(listener.get(), SOMAXCONN) != 0) {
    int error = errno;
    unlinkat(directory, name, 0);
    Refuse(path_, std::strerror(error));
  }
  device_ = status.st_dev;
  inode_ = status.st_ino;
  listener_ = std::move(listener);
}

void SocketFile::Close() {
  if (!listener_.valid()) return;
  listener_.Reset();
  const int directory = place_.directory.get();
  struct stat status {};
  if (fstatat(directory, place_.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == device_ &&
      status.st_ino == inode_) {
    unlinkat(directory, place_.name.c_str(), 0);
  }
}

}  // namespace ovix::sim::token
