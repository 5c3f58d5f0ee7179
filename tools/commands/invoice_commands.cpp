#include "commands/commands.h"

namespace ovix::tool {

void AddInvoiceCommands(CLI::App&, const Settings&) {}

}  // namespace ovix::tool
