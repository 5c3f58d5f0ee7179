#include "log/day_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "log/private_directory.h"

namespace ovix {
namespace {

bool Usable(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_nlink > 0 && OnlyTheUserCanWrite(status);
}

// Only the fields the checks use: device, inode, type, mode, links and owner. Asking for
// the file's times too would make the next write to it, ours or any program's on a file
// system with fine-grained time stamps, store a new time in the inode: a write would
// cost twice what it does. A file system that leaves a field out gets the full status.
bool StatusWithoutTimes(int directory, const char* path, int flags, struct stat& status) {
  constexpr unsigned kUsed = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_INO;
  struct statx found;
  if (statx(directory, path, flags, kUsed, &found) != 0) return false;
  if ((found.stx_mask & kUsed) != kUsed) return fstatat(directory, path, &status, flags) == 0;
  status = {};
  status.st_dev = makedev(found.stx_dev_major, found.stx_dev_minor);
  status.st_ino = found.stx_ino;
  status.st_mode = found.stx_mode;
  status.st_nlink = found.stx_nlink;
  status.st_uid = found.stx_uid;
  return true;
}

bool DescriptorStatus(int file, struct stat& status) {
  return StatusWithoutTimes(file, "", AT_EMPTY_PATH, status);
}

}  // namespace

// Without O_NONBLOCK a FIFO in the file's place would hold the record up until someone
// reads it; this way opening one fails at once, or it is refused below.
std::shared_ptr<const DayFile> DayFile::Open(int directory, const std::string& name, std::string path) {
  UniqueDescriptor file(
      openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  struct stat status;
  if (!file || !DescriptorStatus(file.get(), status) || !Usable(status)) return nullptr;
  return std::make_shared<const DayFile>(std::move(file), std::move(path));
}

bool DayFile::StillAt(const LogDirectory& directory, std::string_view name) const {
  struct stat opened;
  struct stat named;
  return directory.IsPathOf(path_, name) && DescriptorStatus(file_.get(), opened) &&
         StatusWithoutTimes(AT_FDCWD, path_.c_str(), AT_SYMLINK_NOFOLLOW, named) &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino && Usable(opened);
}

void DayFile::Append(std::string_view line) const {
  while (!line.empty()) {
    const ssize_t written = write(file_.get(), line.data(), line.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::shared_ptr<const DayFile> KeptDayFile::Get() const {
  const std::lock_guard held(lock_);
  return file_;
}

void KeptDayFile::Keep(std::shared_ptr<const DayFile> file) {
  {
    const std::lock_guard held(lock_);
    if (!released_) file_.swap(file);
  }
  // The file before closes here, out of the lock, unless another thread still writes to it.
}

void KeptDayFile::Release() {
  // Declared before the lock, so that the file closes after it is let go.
  std::shared_ptr<const DayFile> last;
  const std::lock_guard held(lock_);
  released_ = true;
  file_.swap(last);
}

void KeptDayFile::RenewInChild() {
  new (&lock_) std::mutex;
  new (&file_) std::shared_ptr<const DayFile>;
}

}  // namespace ovix
