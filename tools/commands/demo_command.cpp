#include "commands/commands.h"

namespace ovix::tool {

void AddDemoCommand(CLI::App&, const Settings&) {}

}  // namespace ovix::tool
