// Data that a command reads from a file, or from standard input for "-": bounded, and
// standard input taken by one reader only, so that two options naming it are told apart
// from one that got nothing.
#pragma once

#include <cstdint>
#include <string>

namespace ovix::tool {

// Far beyond any record or text a token takes; it keeps a mistaken path from filling
// the memory.
inline constexpr std::uintmax_t kLargestInput = 256u << 20;

// Notes that `reader` takes standard input; a CommandLineError when another already does.
// Readers of one line each (the PIN and the new PIN) may share it, each its own line.
void ClaimStandardInput(const std::string& reader, bool one_line = false);

// For an option that names a file: claims standard input as the command line is read,
// when the file is "-", so that a clash is found before anything is read.
inline auto ClaimsStandardInput(const std::string& reader, bool one_line = false) {
  return [reader, one_line](const std::string& path) {
    if (path == "-") ClaimStandardInput(reader, one_line);
  };
}

// An InputFileError unless `path` is a regular file that can be read; `what` names it.
void RequireReadableFile(const std::string& path, const std::string& what);

// All of `path`, or of standard input for "-", up to kLargestInput bytes; `what` names it
// in the InputFileError, `reader` in the claim of standard input.
std::string ReadInputFile(const std::string& path, const std::string& what, const std::string& reader);

}  // namespace ovix::tool
