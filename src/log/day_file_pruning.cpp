#include "log/day_file_pruning.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ovix {
namespace {

constexpr std::size_t kKeptFiles = 45;

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

// "Ovix_2020-04-13.log", with digits wherever the pattern has '#'. Whatever else is in
// the directory is not the log's to delete.
bool IsDayFileName(std::string_view name) {
  constexpr std::string_view kPattern = "Ovix_####-##-##.log";
  return std::equal(name.begin(), name.end(), kPattern.begin(), kPattern.end(),
                    [](char c, char pattern) {
                      return pattern == '#' ? c >= '0' && c <= '9' : c == pattern;
                    });
}

bool IsRegularFile(int directory, const char* name) {
  struct stat status;
  return fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

// Today's file is left out: it is never deleted.
std::vector<std::string> DayFilesBesideToday(DIR* stream, std::string_view todays_file) {
  std::vector<std::string> day_files;
  while (const dirent* entry = readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (IsDayFileName(name) && name != todays_file && IsRegularFile(dirfd(stream), entry->d_name)) {
      day_files.emplace_back(name);
    }
  }
  return day_files;
}

}  // namespace

void PruneDayFiles(int directory, std::string_view todays_file) {
  // The stream takes over a descriptor of its own, so `directory` stays open.
  const int listed = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  const DirectoryStream stream(fdopendir(listed));
  if (!stream) {
    close(listed);
    return;
  }
  std::vector<std::string> day_files = DayFilesBesideToday(stream.get(), todays_file);
  constexpr std::size_t kKeptBesideToday = kKeptFiles - 1;
  if (day_files.size() <= kKeptBesideToday) return;
  std::sort(day_files.begin(), day_files.end());
  const auto first_kept = day_files.end() - kKeptBesideToday;
  for (auto file = day_files.begin(); file != first_kept; ++file) {
    unlinkat(directory, file->c_str(), 0);
  }
}

}  // namespace ovix
