/*
 * Reads a whole input into memory under one size limit, and keeps track of who has standard input.
 * ReadInputFile claims standard input before reading it, or checks a path before and after opening
 * it; both ways end in ReadAll. The claim is state of the whole process and is not given back.
 */
#include "core/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/closed_at_end.h"
#include "core/tool_error.h"

namespace ovix::tool {
namespace {

struct StandardInputClaim {
  std::string reader;
  bool one_line = false;
};

std::optional<StandardInputClaim> standard_input_claim;

// Takes its reason from errno, so call it straight after the call that failed.
[[noreturn]] void FailReading(const std::string& what) {
  throw InputFileError("cannot read " + what + ": " + std::strerror(errno));
}

std::string TooLarge(const std::string& what) {
  return what + " is larger than " + std::to_string(kLargestInput >> 20) + " MiB";
}

std::string ReadAll(int descriptor, const std::string& what) {
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t received = read(descriptor, buffer, sizeof buffer);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0) FailReading(what);
    if (received == 0) return content;
    // Checked on the running total before appending, because a pipe has no size to ask for and a
    // file can grow after fstat. Exactly 256 MiB still passes.
    if (content.size() + static_cast<std::size_t>(received) > kLargestInput) throw InputFileError(TooLarge(what));
    content.append(buffer, static_cast<std::size_t>(received));
  }
}

}  // namespace

void ClaimStandardInput(const std::string& reader, bool one_line) {
  // The same reader may claim twice, once as the options are parsed and again in ReadInputFile, so
  // both must pass the same name.
  if (standard_input_claim && standard_input_claim->reader == reader) return;
  if (standard_input_claim && !(one_line && standard_input_claim->one_line)) {
    throw CommandLineError("both " + standard_input_claim->reader + " and " + reader +
                           " name standard input (-): only one of them can have it");
  }
  standard_input_claim = StandardInputClaim{reader, one_line};
}

void RequireReadableFile(const std::string& path, const std::string& what) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) FailReading(what);
  if (!S_ISREG(status.st_mode)) throw InputFileError(what + " is not a regular file");
  if (access(path.c_str(), R_OK) != 0) FailReading(what);
}

std::string ReadInputFile(const std::string& path, const std::string& what, const std::string& reader) {
  if (path == "-") {
    ClaimStandardInput(reader);
    return ReadAll(STDIN_FILENO, what);
  }
  RequireReadableFile(path, what);
  // The open does not wait for a FIFO's writer that replaced the file meanwhile.
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) FailReading(what);
  const ClosedAtEnd closed(file);
  struct stat status {};
  // Asks the descriptor again, since the path may lead to another file than the one checked before
  // the open.
  if (fstat(file, &status) != 0) FailReading(what);
  if (!S_ISREG(status.st_mode)) throw InputFileError(what + " is not a regular file");
  if (static_cast<std::uintmax_t>(status.st_size) > kLargestInput) throw InputFileError(TooLarge(what));
  return ReadAll(file, what);
}

}  // namespace ovix::tool
