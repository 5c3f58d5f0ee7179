#include "log/day_file.h"

#include <fcntl.h>
#include <sys/stat.h>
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

}  // namespace

// Without O_NONBLOCK a FIFO in the file's place would hold the record up until someone
// reads it; this way opening one fails at once, or it is refused below.
std::shared_ptr<const DayFile> DayFile::Open(int directory, const std::string& name, std::string path) {
  UniqueDescriptor file(
      openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  struct stat status;
  if (!file || fstat(file.get(), &status) != 0 || !Usable(status)) return nullptr;
  return std::make_shared<const DayFile>(std::move(file), std::move(path));
}

bool DayFile::StillAt(std::string_view path) const {
  struct stat opened;
  struct stat named;
  return path == path_ && fstat(file_.get(), &opened) == 0 &&
         fstatat(AT_FDCWD, path_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino && Usable(opened);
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
