#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/tool_error.h"
#include "invoicing/invoices.h"

namespace ovix::tool {
namespace {

constexpr std::size_t kShortestRecord = 140;
// Far beyond any record a token takes; it keeps a mistaken path from filling the memory.
constexpr std::uintmax_t kLargestFile = 256u << 20;

std::string Shown(unsigned char character) {
  if (std::isprint(character)) return std::string("'") + static_cast<char>(character) + "'";
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", character);
  return escaped;
}

void RequireReadableFile(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) throw InputFileError("cannot read the record file " + path + ": " + error.message());
  if (!std::filesystem::is_regular_file(status)) throw InputFileError("the record file " + path + " is not a regular file");
  if (std::filesystem::file_size(path, error) > kLargestFile) {
    throw InputFileError("the record file " + path + " is larger than " + std::to_string(kLargestFile >> 20) + " MiB");
  }
}

}  // namespace

std::string ReadRecordFile(const std::string& path) {
  RequireReadableFile(path);
  std::ifstream file(path);
  if (!file) throw InputFileError("cannot read the record file " + path + ": " + std::strerror(errno));
  std::string digits;
  std::string line;
  for (std::size_t number = 1; std::getline(file, line); ++number) {
    for (unsigned char character : line.substr(0, line.find('#'))) {
      if (std::isxdigit(character)) {
        digits.push_back(static_cast<char>(std::toupper(character)));
      } else if (!std::isspace(character)) {
        throw InputFileError("the record file " + path + ", line " + std::to_string(number) + ": " + Shown(character) +
                        " is not a hex digit");
      }
    }
  }
  if (file.bad()) throw InputFileError("cannot read the record file " + path + ": " + std::strerror(errno));
  if (digits.size() % 2 != 0) {
    throw InputFileError("the record file " + path + " has an odd number of hex digits (" + std::to_string(digits.size()) +
                    "): not whole bytes");
  }
  if (digits.size() / 2 < kShortestRecord) {
    throw InputFileError("the record file " + path + " holds " + std::to_string(digits.size() / 2) +
                    " bytes; a make-out record has at least " + std::to_string(kShortestRecord));
  }
  return digits;
}

}  // namespace ovix::tool
