// The checks that the stock, proxy, scan and text commands make of their arguments
// before anything reaches the library, so that a mistake gets a message naming it
// rather than a bare -3.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "core/settings.h"

namespace ovix::tool {

// The value of an optional --type that was not given.
inline constexpr int kNoType = -1;

// An optional --type N: the invoice type that the command selects first, `why` it does.
void AddSelectTypeOption(CLI::App& command, int& type, const std::string& why);

bool IsDecimal(std::string_view text);

// Hex text of whole bytes in upper case, as the proxy takes it; `what` names it in the error.
std::string WholeBytesHex(std::string_view text, std::string_view what);

// A ToolError when `text` has more than `limit` characters.
void RequireAtMost(std::string_view text, std::size_t limit, std::string_view what);

// 0 to 255, in decimal or, as selectors are usually written, in hex with 0x.
int ByteNumber(std::string_view text, std::string_view what);

// A disk number: 12 decimal digits.
std::string DiskNumber(std::string_view text);

// The disk given, or the open token's when none was: the proxy's operations need only
// the number, so the token is closed again at once.
std::string DiskOrTokensDisk(const Settings& settings, const std::string& disk);

}  // namespace ovix::tool
