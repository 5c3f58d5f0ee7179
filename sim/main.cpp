// ovix-sim: a simulated Ovix tax token and tax service proxy with persistent state.
#include <CLI/CLI.hpp>

#include <string>

#include "cli/manual_command.h"
#include "cli/provision_command.h"
#include "cli/serve_command.h"

int main(int argc, char** argv) {
  CLI::App app{"ovix-sim: a simulated Ovix tax token and service proxy with persistent state.\n"
               "The token and proxy it simulates are defined in sim/README.md of the OvixBase sources."};
  app.require_subcommand(1);
  app.footer("Examples:\n  ovix-sim provision --state day.db\n"
             "  ovix-sim serve --state day.db --token-socket \"$XDG_RUNTIME_DIR/ovix-token.sock\" --proxy 127.0.0.1:0");
  // One line, as scripts that start it read stderr.
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string("ovix-sim: ") + error.what() + " (see --help)\n";
  });
  int exit_status = 0;
  ovix::sim::AddProvisionCommand(app, exit_status);
  ovix::sim::AddServeCommand(app, exit_status);
  ovix::sim::AddManualCommand(app, exit_status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help is a ParseError too, with exit code 0.
    return app.exit(error) == 0 ? 0 : 2;
  }
  return exit_status;
}
