/*
 * Builds directory names that carry a process number and start time, and removes directories whose
 * name points to a process that has gone. A name is first parsed into its owner, then the entry
 * must be a directory of the effective user, and last the owner is looked up among the running
 * processes. In doubt a directory stays: an unparsable name or an unreadable start time counts
 * against removal.
 */
#include "demo/stale_directories.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace ovix::tool {
namespace {

constexpr std::string_view kPrefix = "ovix-demo-";
constexpr std::size_t kTemplateLength = 6;

struct Owner {
  pid_t pid = 0;
  std::uint64_t start = 0;
};

// In clock ticks since boot, from /proc; nothing when the process or /proc is not there.
std::optional<std::uint64_t> StartTime(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(file, line);
  // The command name before the other fields may hold blanks and parentheses itself.
  const std::size_t name_end = line.rfind(')');
  // Searching from the right copes with a name such as "a) b": in "42 (a) b) S 1" the text after
  // the last parenthesis starts at the state field.
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(name_end + 1));
  constexpr int kStartTimeField = 22;
  std::string field;
  // Process number and name are fields 1 and 2, so the first one read here is field 3.
  for (int number = 3; fields >> field; ++number) {
    std::uint64_t start = 0;
    if (number == kStartTimeField && std::from_chars(field.data(), field.data() + field.size(), start).ec == std::errc()) {
      return start;
    }
  }
  return std::nullopt;
}

// "ovix-demo-PID-START-XXXXXX"
std::optional<Owner> OwnerOf(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const char* const end = name.data() + name.size();
  Owner owner;
  // "ovix-demo-812-90455-aB3xYz" gives pid 812 and start 90455, and leaves "-aB3xYz", the seven
  // characters checked below. Both end checks come before the pointer is read.
  const auto pid = std::from_chars(name.data() + kPrefix.size(), end, owner.pid);
  if (pid.ec != std::errc() || owner.pid <= 0 || pid.ptr == end || *pid.ptr != '-') return std::nullopt;
  const auto start = std::from_chars(pid.ptr + 1, end, owner.start);
  if (start.ec != std::errc() || end - start.ptr != 1 + kTemplateLength || *start.ptr != '-') return std::nullopt;
  return owner;
}

bool HasEnded(const Owner& owner) {
  // Signal 0 delivers nothing and just tests for the process. Any other failure, such as EPERM,
  // means that it exists, and then a different start time shows that the number was reused.
  if (kill(owner.pid, 0) != 0 && errno == ESRCH) return true;
  const std::optional<std::uint64_t> start = StartTime(owner.pid);
  return start && *start != owner.start;
}

// lstat does not follow a symbolic link, so a link to a directory fails the S_ISDIR test.
bool IsOwnDirectory(const std::filesystem::path& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid();
}

}  // namespace

std::string OwnDirectoryPrefix() {
  return std::string(kPrefix) + std::to_string(getpid()) + "-" + std::to_string(StartTime(getpid()).value_or(0)) + "-";
}

void RemoveStaleDirectories(const std::filesystem::path& base) {
  // Paths are gathered first, because removing entries during the walk could leave it unspecified
  // what the iterator still sees.
  std::vector<std::filesystem::path> stale;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(base, error), end; !error && entry != end; entry.increment(error)) {
    const std::optional<Owner> owner = OwnerOf(entry->path().filename().native());
    if (owner && IsOwnDirectory(entry->path()) && HasEnded(*owner)) stale.push_back(entry->path());
  }
  for (const std::filesystem::path& path : stale) std::filesystem::remove_all(path, error);
}

}  // namespace ovix::tool
