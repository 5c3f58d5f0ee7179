#include "cli/manual_command.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "reference/manual_pages.h"

namespace ovix::sim {
namespace {

reference::ProgramManual SimManual() {
  return {
      .program = "ovix-sim",
      .version = OVIX_VERSION_TEXT,
      .date = reference::ManualDate(),
      .summary = "a simulated Ovix tax token and tax service proxy",
      .description =
          {"ovix-sim is one process that is both an Ovix tax token, on a Unix socket that speaks the token socket "
           "protocol, and the tax service's proxy, on HTTP over loopback, with one persistent state in an SQLite "
           "file. It is strict: a wrong check byte, length, CRC, key, state, PIN or part number is refused the way a "
           "real token or proxy would refuse it.",
           "A client of libovixbase finds the simulated token through OVIX_TOKEN_SIM, which names the socket, and "
           "the proxy where OX_SetAddr points."},
      .environment = {},
      .exit_status = {{"0", "success; for serve, a clean stop on SIGTERM or SIGINT"},
                      {"1", "a start-up error or a refused state file, with one line on standard error"},
                      {"2", "the command line is wrong"}},
      .files = {},
      .see_also = {"ovix(1)"},
  };
}

}  // namespace

void AddManualCommand(CLI::App& app, int& exit_status) {
  auto directory = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand("manual", "write the manual pages, ovix-sim.1 and one per command, into DIR");
  command->group("");
  command->add_option("directory", *directory, "an existing directory")->required()->option_text("DIR");
  command->callback([&app, &exit_status, directory] {
    try {
      if (!std::filesystem::is_directory(*directory)) throw std::runtime_error(*directory + " is not a directory");
      reference::WriteManualPages(app, SimManual(), *directory);
    } catch (const std::exception& error) {
      std::cerr << "ovix-sim manual: " << error.what() << std::endl;
      exit_status = 1;
    }
  });
}

}  // namespace ovix::sim
