#include "log/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "log/private_directory.h"
#include "log/unique_descriptor.h"

namespace ovix {
namespace {

// A regular file takes the line in one write, which keeps lines from several threads and
// processes whole; only a full disk or a signal leaves some of it for another.
void WriteAll(int file, std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = write(file, line.data(), line.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Without O_NONBLOCK a FIFO in the file's place would hold the record up until someone
// reads it; this way opening one fails at once, or it is refused below.
void WriteLine(int directory, const std::string& name, std::string_view line) {
  const UniqueDescriptor file(
      openat(directory, name.c_str(),
             O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  struct stat status;
  if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      !OnlyTheUserCanWrite(status)) {
    return;
  }
  WriteAll(file.get(), line);
}

}  // namespace

void AppendLogLine(const LogDirectory& directory, const LogTime& time, std::string_view line,
                   PruningMark& pruning) {
  // Pruning and appending go through the same open directory, so both act on one place
  // even if a path is changed meanwhile.
  const UniqueDescriptor opened = OpenPrivateDirectory(directory);
  if (!opened) return;
  const std::string name = LogFileName(time);
  if (pruning.MoveTo(std::hash<std::string>{}(directory.Path() + '/' + name))) {
    PruneDayFiles(opened.get(), name);
  }
  WriteLine(opened.get(), name, line);
}

}  // namespace ovix
