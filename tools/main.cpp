// ovix: the Ovix tax token and the tax service proxy from the command line, through
// libovixbase.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "core/exit_status_help.h"
#include "core/failure_report.h"
#include "core/printable.h"
#include "core/settings.h"
#include "core/tool_error.h"

namespace {

// "ovix pin change": the words that chose the command that failed.
std::string CommandName(const CLI::App& app) {
  std::string name = "ovix";
  for (const CLI::App* command = &app;;) {
    const std::vector<CLI::App*> chosen = command->get_subcommands();
    if (chosen.empty()) return name;
    command = chosen.front();
    name += " " + command->get_name();
  }
}

// What a failed command line says. CLI11 answers a word that names no command with "A
// subcommand is required", which sends a newcomer looking for the wrong mistake.
std::string CommandLineFailure(const CLI::App& app, const CLI::Error& error) {
  // Words that no command took, wherever they fell through to.
  const std::vector<std::string> left = app.remaining(true);
  if (error.get_name() == "RequiredError" && !left.empty() && !left.front().starts_with('-')) {
    return "there is no command \"" + CommandName(app) + " " + left.front() + "\"";
  }
  return error.what();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ovix::tool;
  CLI::App app{"The Ovix tax token and the tax service proxy, through libovixbase.\n"
               "Every command prints lines for people, or one JSON document with --json.",
               "ovix"};
  app.require_subcommand(1);
  app.fallthrough();
  app.footer("Examples:\n  ovix demo\n  OVIX_TOKEN_SIM=/run/user/1000/ovix-token.sock ovix status --json\n\n" +
             ExitStatusHelp() + "\nRun 'ovix COMMAND --help' or 'ovix help COMMAND' for a command's options and an example.");
  // One line, as scripts read stderr, whatever bytes the arguments held.
  app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
    return "ovix: " + Printable(CommandLineFailure(*failed, error)) + " (see --help)\n";
  });
  Settings settings;
  AddGlobalOptions(app, settings);
  AddTokenCommands(app, settings);
  AddTokenCryptoCommands(app, settings);
  AddPinCommands(app, settings);
  AddTypeCommands(app, settings);
  AddInvoiceCommands(app, settings);
  AddRecordCommands(app, settings);
  AddStockCommands(app, settings);
  AddProxyCommands(app, settings);
  AddScanCommands(app, settings);
  AddTextCommands(app, settings);
  AddDemoCommand(app, settings);
  AddReferenceCommands(app);
  // Counted as it is met, even when the command line fails further on.
  const CLI::Option* json = app.get_option("--json");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help is a ParseError too, with exit code 0.
    if (app.exit(error) == 0) return ExitCode(ExitStatus::kSuccess);
    if (json->count() > 0) WriteJsonFailure(std::cout, CommandName(app), CommandLineFailure(app, error), ExitStatus::kCommandLine, {});
    return ExitCode(ExitStatus::kCommandLine);
  } catch (const std::exception& error) {
    std::cout.flush();
    // The message may quote what a token or a proxy sent.
    std::cerr << CommandName(app) << ": " << Printable(error.what()) << std::endl;
    const auto* tool_error = dynamic_cast<const ToolError*>(&error);
    const ExitStatus exit_status = tool_error != nullptr ? tool_error->exit_status() : ExitStatus::kFailure;
    if (json->count() > 0) {
      WriteJsonFailure(std::cout, CommandName(app), error.what(), exit_status,
                       tool_error != nullptr ? tool_error->call() : std::nullopt);
    }
    return ExitCode(exit_status);
  }
  return ExitCode(ExitStatus::kSuccess);
}
