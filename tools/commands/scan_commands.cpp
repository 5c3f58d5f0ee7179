#include "commands/commands.h"

namespace ovix::tool {

void AddScanCommands(CLI::App&, const Settings&) {}

}  // namespace ovix::tool
