#include "commands/commands.h"

namespace ovix::tool {

void AddTypeCommands(CLI::App&, const Settings&) {}

}  // namespace ovix::tool
