#include "log/log_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace ovix {
namespace {

constexpr int kKeptFiles = 45;
// Bounds the work a record does in a directory someone has filled with other things.
constexpr std::size_t kExaminedEntries = 1000;

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

struct Entry {
  std::string name;
  unsigned char type;
  bool operator<(const Entry& other) const { return name < other.name; }
};

void CreateDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
}

std::vector<Entry> ListEntries(DIR* directory) {
  std::vector<Entry> entries;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back({std::string(name), entry->d_type});
  }
  return entries;
}

// A symbolic link is not a directory, whatever it points to.
bool IsDirectory(int directory_fd, const Entry& entry) {
  if (entry.type != DT_UNKNOWN) return entry.type == DT_DIR;
  struct stat status;
  return fstatat(directory_fd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(status.st_mode);
}

void DeleteOldestFileWhenTooMany(DIR* directory) {
  std::vector<Entry> entries = ListEntries(directory);
  const auto examined = entries.begin() + std::min(entries.size(), kExaminedEntries);
  std::partial_sort(entries.begin(), examined, entries.end());

  const int directory_fd = dirfd(directory);
  const Entry* oldest = nullptr;
  int files = 0;
  for (auto entry = entries.begin(); entry != examined; ++entry) {
    if (IsDirectory(directory_fd, *entry)) continue;
    if (oldest == nullptr) oldest = &*entry;
    ++files;
  }
  if (files > kKeptFiles) unlinkat(directory_fd, oldest->name.c_str(), 0);
}

void WriteLine(int directory_fd, const std::string& name, std::string_view line) {
  const int file = openat(directory_fd, name.c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return;
  // One write per line keeps lines from several processes whole in the same file.
  [[maybe_unused]] const ssize_t written = write(file, line.data(), line.size());
  close(file);
}

}  // namespace

void AppendLogLine(const std::string& directory, const LogTime& time, std::string_view line) {
  CreateDirectories(directory);
  // Pruning and appending go through the same open directory, so both act on one place
  // even if the path is changed meanwhile.
  const Directory opened(opendir(directory.c_str()));
  if (!opened) return;
  DeleteOldestFileWhenTooMany(opened.get());
  WriteLine(dirfd(opened.get()), LogFileName(time), line);
}

}  // namespace ovix
