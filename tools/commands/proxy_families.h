// The proxy commands beyond proxy_commands.cpp, and what their options share with it.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

#include "core/settings.h"

namespace ovix::tool {

// key-updates, manage-cryptogram, manage-package, type-package
void AddProxyPackageCommands(CLI::App& proxy, const Settings& settings);

// --disk: the disk the proxy works for, the open token's when not given.
void AddDiskOption(CLI::App& command, std::string& disk);

// 16 bytes as 32 hex digits, in upper case as the proxy takes them; `what` names them
// in the error.
std::string SixteenBytesHex(std::string_view text, std::string_view what);

}  // namespace ovix::tool
