#include "cli/provision_command.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/key_ids.h"
#include "world/provisioning.h"

namespace ovix::sim {
namespace {

struct ProvisionArguments {
  std::string state;
  std::string disk;
  std::string pin;
  std::uint32_t numbers = 1000;
  std::vector<std::string> keys;
};

bool IsDigits(const std::string& text) {
  return text.find_first_not_of("0123456789") == std::string::npos;
}

// ID=HEX: one of the nine key identifiers and 32 hex digits.
std::string KeyArgumentError(const std::string& argument) {
  std::size_t mark = argument.find('=');
  if (mark != 4 || argument.size() != 4 + 1 + 32) return "a key is ID=HEX with a 4-digit ID and 32 hex digits";
  if (!IsKeyId(argument.substr(0, 4))) return "no key has the ID " + argument.substr(0, 4);
  if (!FromHex(argument.substr(5))) return "a key is ID=HEX with a 4-digit ID and 32 hex digits";
  return "";
}

int Run(const ProvisionArguments& arguments) {
  ProvisionOptions options;
  if (!arguments.disk.empty()) options.disk = arguments.disk;
  if (!arguments.pin.empty()) options.pin = arguments.pin;
  options.numbers = arguments.numbers;
  for (const std::string& argument : arguments.keys) {
    Bytes bytes = *FromHex(argument.substr(5));
    Key key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    options.keys[argument.substr(0, 4)] = key;
  }
  try {
    StateStore store(arguments.state, StateStore::Mode::kCreateIfMissing);
    std::cout << ToJson(Provision(store, options)) << std::endl;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "ovix-sim provision: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace

void AddProvisionCommand(CLI::App& app, int& exit_status) {
  auto arguments = std::make_shared<ProvisionArguments>();
  CLI::App* command = app.add_subcommand(
      "provision",
      "add a token to the state file and print it as JSON\n"
      "The state file is created when missing. The token is printed as one JSON object: disk number, PIN,\n"
      "applications, clock and invoice types with their sections. Keys are random unless given, and are\n"
      "never printed.");
  command->footer("Example:\n  ovix-sim provision --state day.db --disk 661234567890 --pin 88888888");
  command->add_option("--state", arguments->state, "the state file")->required()->option_text("FILE");
  command
      ->add_option("--disk", arguments->disk, "the 12-digit disk number (random when absent)")
      ->option_text("DISK")
      ->check([](const std::string& disk) {
        return disk.size() == 12 && IsDigits(disk) ? std::string() : std::string("the disk number has 12 digits");
      });
  command
      ->add_option("--pin", arguments->pin, "the PIN, 1 to 8 printable characters (8 random digits when absent)")
      ->option_text("PIN")
      ->check([](const std::string& pin) {
        bool printable = !pin.empty() && pin.size() <= 8;
        for (unsigned char character : pin) printable = printable && character > 0x20 && character < 0x7F;
        return printable ? std::string() : std::string("a PIN has 1 to 8 printable characters");
      });
  command->add_option("--numbers", arguments->numbers, "invoice numbers in each type's section")
      ->check(CLI::Range(1u, 99999999u))
      ->option_text("COUNT");
  command->add_option("--key", arguments->keys, "ID=HEX: a key of 32 hex digits instead of a random one")
      ->check(KeyArgumentError)
      ->option_text("ID=HEX");
  command->callback([arguments, &exit_status] { exit_status = Run(*arguments); });
}

}  // namespace ovix::sim
