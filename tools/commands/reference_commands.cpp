// ovix's account of itself: --version, help, completion, and the manual pages that the
// build writes with the hidden command `ovix manual DIR`.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/ovix_manual.h"
#include "core/command.h"
#include "core/loaded_library.h"
#include "core/printable.h"
#include "core/tool_error.h"
#include "reference/command_tree.h"
#include "reference/shell_completion.h"

namespace ovix::tool {
namespace {

std::string VersionText() {
  const LoadedLibrary library = FindLoadedLibrary();
  return std::string("ovix ") + OVIX_VERSION_TEXT + "\nlibovixbase " +
         (library.version.empty() ? "of unknown version" : library.version) + " (" + Printable(library.path) + ")";
}

// The command that `words` name below `app`; a command-line error when there is none.
const CLI::App& NamedCommand(const CLI::App& app, const std::vector<std::string>& words) {
  const CLI::App* command = &app;
  for (const std::string& word : words) {
    const CLI::App* found = nullptr;
    for (const CLI::App* sub : reference::VisibleCommands(*command)) {
      if (sub->check_name(word)) found = sub;
    }
    if (found == nullptr) {
      throw CLI::ValidationError(
          "help", "there is no command \"" + reference::CommandPath(*command, "ovix") + " " + word + "\"");
    }
    command = found;
  }
  return *command;
}

void AddHelpCommand(CLI::App& app) {
  auto words = std::make_shared<std::vector<std::string>>();
  CLI::App* help = AddCommand(app, "help", "show a command's help, as COMMAND --help does", "ovix help pin change");
  help->add_option("command", *words, "the words of the command, none for ovix itself")->option_text("COMMAND");
  help->callback([&app, words] {
    const CLI::App& command = NamedCommand(app, *words);
    // As --help makes it, named by the program as it was run; CLI::App::help would show
    // the help of the command chosen, this one.
    std::cout << command.get_formatter()->make_help(&command, reference::CommandPath(command, app.get_name()),
                                                    CLI::AppFormatMode::Normal)
              << std::flush;
  });
}

void AddCompletionCommand(CLI::App& app) {
  auto shell = std::make_shared<std::string>();
  CLI::App* completion =
      AddCommand(app, "completion", "print the completion script of a shell: bash, zsh or fish",
                 "ovix completion fish > ~/.config/fish/completions/ovix.fish\n  source <(ovix completion bash)");
  completion->add_option("shell", *shell, "bash, zsh or fish")
      ->required()
      ->check(CLI::IsMember({"bash", "zsh", "fish"}))
      ->option_text("SHELL");
  completion->callback([&app, shell] {
    if (*shell == "bash") std::cout << reference::BashCompletion(app, "ovix");
    if (*shell == "zsh") std::cout << reference::ZshCompletion(app, "ovix");
    if (*shell == "fish") std::cout << reference::FishCompletion(app, "ovix");
    std::cout << std::flush;
  });
}

void AddManualCommand(CLI::App& app) {
  auto directory = std::make_shared<std::string>();
  CLI::App* manual = AddCommand(app, "manual", "write the manual pages, ovix.1 and one per command, into DIR",
                                "ovix manual build/man");
  // For the build, not for users: help lists it nowhere.
  manual->group("");
  manual->add_option("directory", *directory, "an existing directory")->required()->option_text("DIR");
  manual->callback([&app, directory] {
    if (!std::filesystem::is_directory(*directory)) throw ToolError(*directory + " is not a directory");
    reference::WriteManualPages(app, OvixManual(), *directory);
  });
}

}  // namespace

void AddReferenceCommands(CLI::App& app) {
  app.set_version_flag("--version", VersionText, "print the versions of ovix and of the library it loaded, and exit");
  AddHelpCommand(app);
  AddCompletionCommand(app);
  AddManualCommand(app);
}

}  // namespace ovix::tool
