// Runs the ovix program as a user would, against the ovix-sim of a SimWorld.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "integration/sim_world.h"

namespace ovix::tool_tests {

struct OvixOutcome {
  int exit_status = -1;  // -1: killed by a signal, or had to be killed
  std::string out;
  std::string err;
};

// Runs ovix with `arguments` and the environment of this process changed by `environment`
// (an empty value removes the variable), in a session of its own: it has no terminal to
// prompt on. Killed after `limit_seconds`.
OvixOutcome RunOvix(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {},
                    int limit_seconds = 60);

// A world with one provisioned token and ovix pointed at it through the environment.
class ToolWorld : public integration::SimWorld {
 protected:
  // OVIX_TOKEN_SIM, OVIX_PROXY and OVIX_PIN of this world.
  std::map<std::string, std::string> WorldEnvironment() const;
  OvixOutcome Ovix(const std::vector<std::string>& arguments) const {
    return RunOvix(arguments, WorldEnvironment());
  }
};

}  // namespace ovix::tool_tests
