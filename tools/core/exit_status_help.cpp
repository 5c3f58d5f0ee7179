/*
 * Builds the text in table order from kExitStatusClasses, so a class added there shows up without
 * a change here.
 */
#include "core/exit_status_help.h"

#include "core/exit_status.h"

namespace ovix::tool {

std::string ExitStatusHelp() {
  std::string help = "Exit status:\n";
  for (const ExitStatusClass& exit_class : kExitStatusClasses) {
    help += "  " + std::to_string(static_cast<int>(exit_class.status)) + "  " + exit_class.meaning + "\n";
  }
  return help;
}

}  // namespace ovix::tool
