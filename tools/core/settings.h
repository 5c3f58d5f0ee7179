// What every command may be given: where the token and the proxy are, where the PIN
// comes from, and how to print. Options win over the environment.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace ovix::tool {

struct Settings {
  std::string simulator_socket;  // --sim, OVIX_TOKEN_SIM
  std::string proxy;             // --proxy, OVIX_PROXY: HOST:PORT[/PATH]
  std::string pin_file;          // --pin-file
  int application = 0;           // --application
  bool json = false;             // --json
};

void AddGlobalOptions(CLI::App& app, Settings& settings);

// Hands the token socket and the proxy address to the library; a malformed proxy
// setting is a ToolError.
void ApplySettings(const Settings& settings);

// For the commands that go through the proxy: a ToolError when none is set.
void RequireProxy(const Settings& settings);

}  // namespace ovix::tool
