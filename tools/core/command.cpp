#include "core/command.h"

#include <iostream>

namespace ovix::tool {

CLI::App* AddCommand(CLI::App& parent, const std::string& name, const std::string& description,
                     const std::string& example) {
  CLI::App* command = parent.add_subcommand(name, description);
  command->footer("Example:\n  " + example);
  return command;
}

void OnRun(CLI::App* command, const Settings& settings, Action action) {
  command->callback([command, &settings, action = std::move(action)] {
    // A command with commands of its own acts only when none of them was chosen.
    if (!command->get_subcommands().empty()) return;
    ApplySettings(settings);
    const Value report = action();
    if (settings.json) {
      report.WriteJsonDocument(std::cout);
    } else {
      report.WriteLines(std::cout, LocaleLineCharset());
    }
    std::cout.flush();
  });
}

}  // namespace ovix::tool
