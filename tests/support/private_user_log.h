// The user's log directory in a temporary place for one test, and what the library wrote
// there, so that a test can tell what reached the log files.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/scoped_environment.h"
#include "support/temporary_directory.h"

namespace ovix::testing {

class PrivateUserLog {
 public:
  // Every day file's text, one after the other.
  std::string Text() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(state_.path() / "_Ovixlog")) {
      std::ifstream in(entry.path());
      text += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }

 private:
  TemporaryDirectory state_;
  ScopedEnvironment state_home_{"XDG_STATE_HOME", state_.path().c_str()};
  // Whatever the run's own choice, the records this test reads go there.
  ScopedEnvironment log_choice_{"OVIX_LOG", "user"};
};

}  // namespace ovix::testing
