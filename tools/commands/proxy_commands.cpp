#include "commands/commands.h"

namespace ovix::tool {

void AddProxyCommands(CLI::App&, const Settings&) {}

}  // namespace ovix::tool
