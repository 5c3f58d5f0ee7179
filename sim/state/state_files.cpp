#include "state/state_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "state/database.h"

namespace ovix::sim {
namespace {

// The journal is never used in WAL mode, but SQLite plays a hot one back into the state
// when it opens it, before it sees the WAL header.
constexpr std::array<const char*, 3> kCompanions = {"-wal", "-shm", "-journal"};
constexpr std::array<const char*, 3> kOpenedFiles = {"", "-wal", "-shm"};

[[noreturn]] void Refuse(const std::string& shown, const std::string& reason) {
  throw StateError(shown + ": " + reason);
}

// Nothing when there is no such file.
std::optional<struct stat> StatusOf(const FilePlace& place, const std::string& name, const std::string& shown) {
  struct stat status {};
  if (fstatat(place.directory.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return status;
  if (errno == ENOENT) return std::nullopt;
  Refuse(shown, std::strerror(errno));
}

void CheckOurs(const struct stat& status, const std::string& shown) {
  if (!S_ISREG(status.st_mode)) Refuse(shown, "not a regular file");
  if (status.st_uid != geteuid()) Refuse(shown, "the file belongs to another user");
  if ((status.st_mode & 07777) != 0600) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    Refuse(shown, std::string("mode ") + mode + ", not 0600");
  }
}

void CreatePrivateFile(const FilePlace& place, const std::string& shown) {
  Descriptor created(openat(place.directory.get(), place.name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!created.valid()) Refuse(shown, std::string("cannot be created: ") + std::strerror(errno));
  if (fchmod(created.get(), 0600) != 0) Refuse(shown, std::strerror(errno));
}

FilePlace CheckedPlace(const std::string& path) {
  try {
    return OpenFilePlace(path);
  } catch (const PlaceRefused& refused) {
    throw StateError(refused.what());
  }
}

}  // namespace

StateFiles::StateFiles(const std::string& path, bool create) : path_(path), place_(CheckedPlace(path)) {
  for (const char* suffix : kCompanions) {
    std::string shown = path_ + suffix;
    if (std::optional<struct stat> status = StatusOf(place_, place_.name + suffix, shown)) CheckOurs(*status, shown);
  }
  if (std::optional<struct stat> status = StatusOf(place_, place_.name, path_)) {
    CheckOurs(*status, path_);
  } else if (create) {
    CreatePrivateFile(place_, path_);
  } else {
    Refuse(path_, "no such state file");
  }
}

void StateFiles::CheckOpened() const {
  for (const char* suffix : kOpenedFiles) {
    std::string shown = path_ + suffix;
    std::optional<struct stat> status = StatusOf(place_, place_.name + suffix, shown);
    if (!status) Refuse(shown, "missing although SQLite has opened the state");
    CheckOurs(*status, shown);
  }
}

}  // namespace ovix::sim
