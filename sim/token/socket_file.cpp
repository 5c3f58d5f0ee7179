#include "token/socket_file.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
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

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A name cut short would name another socket.
  if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos) {
    Refuse(path, "the path must be 1 to " + std::to_string(sizeof address.sun_path - 1) + " bytes");
  }
  std::copy(path.begin(), path.end(), address.sun_path);
  return address;
}

const sockaddr* AsSocketAddress(const sockaddr_un& address) { return reinterpret_cast<const sockaddr*>(&address); }

// Anyone who can write to the directory could put a socket of their own in our place;
// a sticky directory lets only the owner of a file remove or rename it.
void CheckDirectory(const std::string& path) {
  std::string directory = std::filesystem::path(path).parent_path().string();
  if (directory.empty()) directory = ".";
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0) RefuseWithError(path, directory.c_str());
  if (!S_ISDIR(status.st_mode)) Refuse(path, directory + " is not a directory");
  bool owned = status.st_uid == geteuid();
  bool others_write = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  bool sticky = (status.st_mode & S_ISVTX) != 0;
  bool safe = sticky ? owned || status.st_uid == 0 : owned && !others_write;
  if (!safe) Refuse(path, "the directory " + directory + " must belong to the user and be writable by nobody else");
}

// A socket of the user's own that nobody listens on is what a server that did not stop
// cleanly leaves behind; anything else at the path belongs to someone.
void RemoveStaleSocket(const std::string& path, const sockaddr_un& address) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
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
  if (unlink(path.c_str()) != 0) RefuseWithError(path, "unlink");
}

}  // namespace

Descriptor::Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    Reset();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() { Reset(); }

void Descriptor::Reset() {
  if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

SocketFile::SocketFile(std::string path) : path_(std::move(path)) {
  sockaddr_un address = Address(path_);
  CheckDirectory(path_);
  RemoveStaleSocket(path_, address);
  Descriptor listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid()) RefuseWithError(path_, "socket");
  // The mask keeps the socket private from the moment it exists; the server is built
  // before any thread starts, so no other file is made under it meanwhile.
  mode_t previous_mask = umask(0177);
  int bound = bind(listener.get(), AsSocketAddress(address), sizeof address);
  int bind_error = errno;
  umask(previous_mask);
  if (bound != 0) Refuse(path_, std::string("bind: ") + std::strerror(bind_error));
  struct stat status {};
  if (chmod(path_.c_str(), 0600) != 0 || lstat(path_.c_str(), &status) != 0 || listen(listener.get(), SOMAXCONN) != 0) {
    int error = errno;
    unlink(path_.c_str());
    Refuse(path_, std::strerror(error));
  }
  device_ = status.st_dev;
  inode_ = status.st_ino;
  listener_ = std::move(listener);
}

void SocketFile::Close() {
  if (!listener_.valid()) return;
  listener_.Reset();
  struct stat status {};
  if (lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_) {
    unlink(path_.c_str());
  }
}

}  // namespace ovix::sim::token
