// ovix-sim as the demo runs it: found beside this ovix or on PATH, one token provisioned
// in the demo's directory, then served on a socket there and a free loopback port.
#pragma once

#include <filesystem>
#include <string>

#include "demo/child_process.h"

namespace ovix::tool {

// `chosen` when given, else the ovix-sim beside the running ovix, else the first on PATH;
// a ToolError when there is none.
std::string FindSimulatorProgram(const std::string& chosen);

// Provisions one token with `pin` into the state file of `directory`, and names that file.
std::filesystem::path ProvisionToken(const std::string& program, const std::filesystem::path& directory, const std::string& pin);

// `ovix-sim serve` on the state of `directory`, ready once constructed; stopped with
// SIGTERM (and SIGKILL when it lingers) when it goes.
class ServedSimulator {
 public:
  ServedSimulator(const std::string& program, const std::filesystem::path& directory);

  const std::string& token_socket() const { return token_socket_; }
  int proxy_port() const { return proxy_port_; }

 private:
  std::string token_socket_;
  ChildProcess process_;
  int proxy_port_ = 0;
};

}  // namespace ovix::tool
