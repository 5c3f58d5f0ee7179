// What the token keeps besides invoices: its invoice sections, its management data and
// declaration date, its store of common data, what it is told of uploads and stock; and
// its own random bytes and encryption.
#include "commands/commands.h"
#include "commands/stock_families.h"

namespace ovix::tool {

CLI::Option* AddWriteModeOption(CLI::App& command, int& mode) {
  return command
      .add_option("--mode", mode,
                  "0 a secure command prepared as hex, 1 the text encrypted by the proxy and run as a secure "
                  "command, 2 a cryptogram prepared as hex, 3 the text encrypted by the proxy")
      ->check(CLI::Range(0, 3))
      ->required();
}

void RequireProxyForMode(const Settings& settings, int mode) {
  if (mode == 1 || mode == 3) RequireProxy(settings);
}

void AddStockCommands(CLI::App& app, const Settings& settings) {
  AddSectionCommands(app, settings);
  AddManageCommands(app, settings);
  AddCommonDataCommands(app, settings);
  AddUploadStockCommands(app, settings);
}

}  // namespace ovix::tool
