// The groups of commands that AddStockCommands registers, one file each, and the write
// modes that their protected writes share.
#pragma once

#include <CLI/CLI.hpp>

#include "core/settings.h"

namespace ovix::tool {

void AddSectionCommands(CLI::App& app, const Settings& settings);      // sections list, write, delete
void AddManageCommands(CLI::App& app, const Settings& settings);       // manage read, write, declare, declare-date
void AddCommonDataCommands(CLI::App& app, const Settings& settings);   // common index, read, write, delete
void AddUploadStockCommands(CLI::App& app, const Settings& settings);  // upload, stock

// The required --mode of a protected write: how its text reaches the token.
CLI::Option* AddWriteModeOption(CLI::App& command, int& mode);

// Modes 1 and 3 have the proxy encrypt the text.
void RequireProxyForMode(const Settings& settings, int mode);

}  // namespace ovix::tool
