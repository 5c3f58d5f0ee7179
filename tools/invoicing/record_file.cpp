/*
 * Reads a make-out record written as commented hex and returns it as one run of upper-case digits.
 * Line boundaries do not matter to the digits, so a byte may even be split over two lines. The
 * checks for whole bytes and least length therefore wait until the end, where an empty file fails
 * as holding 0 bytes.
 */
#include <cctype>
#include <cstdio>
#include <sstream>

#include "core/input_file.h"
#include "core/tool_error.h"
#include "invoicing/invoices.h"

namespace ovix::tool {
namespace {

constexpr std::size_t kShortestRecord = 140;

// Control characters and the like are shown by their code, a tab as \x09, to keep the message
// readable.
std::string Shown(unsigned char character) {
  if (std::isprint(character)) return std::string("'") + static_cast<char>(character) + "'";
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", character);
  return escaped;
}

}  // namespace

std::string ReadRecordFile(const std::string& path) {
  const std::string what = path == "-" ? "the record on standard input" : "the record file " + path;
  std::istringstream file(ReadInputFile(path, what, "the record file"));
  std::string digits;
  std::string line;
  for (std::size_t number = 1; std::getline(file, line); ++number) {
    // Without a '#', find gives npos and substr keeps the whole line. The characters are unsigned
    // because isxdigit and isspace are undefined for negative values.
    for (unsigned char character : line.substr(0, line.find('#'))) {
      if (std::isxdigit(character)) {
        digits.push_back(static_cast<char>(std::toupper(character)));
      } else if (!std::isspace(character)) {
        throw InputFileError(what + ", line " + std::to_string(number) + ": " + Shown(character) + " is not a hex digit");
      }
    }
  }
  if (digits.size() % 2 != 0) {
    throw InputFileError(what + " has an odd number of hex digits (" + std::to_string(digits.size()) +
                         "): not whole bytes");
  }
  if (digits.size() / 2 < kShortestRecord) {
    throw InputFileError(what + " holds " + std::to_string(digits.size() / 2) + " bytes; a make-out record has at least " +
                         std::to_string(kShortestRecord));
  }
  return digits;
}

}  // namespace ovix::tool
