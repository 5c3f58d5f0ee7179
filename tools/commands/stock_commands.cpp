#include "commands/commands.h"

namespace ovix::tool {

void AddStockCommands(CLI::App&, const Settings&) {}

}  // namespace ovix::tool
