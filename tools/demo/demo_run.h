// The whole demo: a private directory, ovix-sim provisioned and started in it, the
// invoicing day walked through the library against it, and everything stopped and
// removed again, whether the day passed, failed or was cut short.
#pragma once

#include <string>

#include "core/settings.h"
#include "core/value.h"

namespace ovix::tool {

// The report of a day that passed; a ToolError for a step that failed, an Interrupted
// for an ending signal. Needs a SignalWatch around it. With `kept_directory` the state,
// records and logs stay there, and only ovix-sim is stopped.
Value RunDemo(const Settings& settings, const std::string& simulator_program, const std::string& kept_directory);

}  // namespace ovix::tool
