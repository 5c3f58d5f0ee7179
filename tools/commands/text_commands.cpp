#include "commands/commands.h"

namespace ovix::tool {

void AddTextCommands(CLI::App&, const Settings&) {}

}  // namespace ovix::tool
