/*
 * Checks and normalises command arguments, throwing a CommandLineError that quotes or names the
 * bad one. The functions keep no state; only DiskOrTokensDisk may open a token, and only when no
 * disk was given.
 */
#include "core/operation_arguments.h"

#include <algorithm>
#include <cctype>

#include "core/hex.h"
#include "core/token_session.h"
#include "core/tool_error.h"

namespace ovix::tool {
namespace {

constexpr std::size_t kDiskDigits = 12;

}  // namespace

// CLI11 writes to type while parsing, so the variable must outlive that. Without the option it
// keeps its value, which lets kNoType, outside 0 to 255, mean "not given".
void AddSelectTypeOption(CLI::App& command, int& type, const std::string& why) {
  command.add_option("--type", type, "select invoice type N first, " + why)->check(CLI::Range(0, 255))->option_text("N");
}

bool IsDecimal(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string WholeBytesHex(std::string_view text, std::string_view what) { return ToHex(FromHex(text, what)); }

void RequireAtMost(std::string_view text, std::size_t limit, std::string_view what) {
  if (text.size() > limit) {
    throw CommandLineError(std::string(what) + " has " + std::to_string(text.size()) + " characters, more than the " +
                    std::to_string(limit) + " it may have");
  }
}

int ByteNumber(std::string_view text, std::string_view what) {
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  const std::string_view digits = hex ? text.substr(2) : text;
  // Three digits at most keep stoi from overflowing; the range check does the rest. "0xFF" gives
  // 255, "0x1FF" gives 511 and is refused, "010" is decimal 10, and a bare "0x" has no digits and
  // ends as -1.
  const bool valid = !digits.empty() && digits.size() <= 3 && (hex ? IsHex(digits) : IsDecimal(digits));
  const int value = valid ? std::stoi(std::string(digits), nullptr, hex ? 16 : 10) : -1;
  if (value < 0 || value > 255) {
    throw CommandLineError(std::string(what) + " is 0 to 255, in decimal or as 0x00 to 0xFF, not \"" + std::string(text) +
                    "\"");
  }
  return value;
}

std::string DiskNumber(std::string_view text) {
  if (text.size() != kDiskDigits || !IsDecimal(text)) {
    throw CommandLineError("a disk number has 12 decimal digits, not \"" + std::string(text) + "\"");
  }
  return std::string(text);
}

std::string DiskOrTokensDisk(const Settings& settings, const std::string& disk) {
  if (!disk.empty()) return DiskNumber(disk);
  return TokenSession(settings).disk();
}

}  // namespace ovix::tool
