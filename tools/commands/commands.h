// The command families of ovix, each in its own file.
#pragma once

#include <CLI/CLI.hpp>

#include "core/settings.h"

namespace ovix::tool {

void AddTokenCommands(CLI::App& app, const Settings& settings);        // list, identity, clock, status, summary
void AddTokenCryptoCommands(CLI::App& app, const Settings& settings);  // random, token-crypt
void AddPinCommands(CLI::App& app, const Settings& settings);          // pin check, change, unlock
void AddTypeCommands(CLI::App& app, const Settings& settings);         // types list, select, show
void AddInvoiceCommands(CLI::App& app, const Settings& settings);      // issue, query, void, sign
void AddRecordCommands(CLI::App& app, const Settings& settings);       // record template
void AddStockCommands(CLI::App& app, const Settings& settings);        // sections, manage, common data
void AddProxyCommands(CLI::App& app, const Settings& settings);        // proxy settings and operations
void AddScanCommands(CLI::App& app, const Settings& settings);         // scan codes
void AddTextCommands(CLI::App& app, const Settings& settings);         // md5 and text conversions
void AddDemoCommand(CLI::App& app, const Settings& settings);          // demo
// --version, help, completion and the build's manual: added last, as they read the others.
void AddReferenceCommands(CLI::App& app);

}  // namespace ovix::tool
