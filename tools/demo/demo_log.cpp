/*
 * Sets OVIX_LOG for as long as the object lives, unless it already has a non-empty value;
 * chosen_here_ records which, so that the destructor leaves a user's choice alone.
 */
#include "demo/demo_log.h"

#include <stdlib.h>

namespace ovix::tool {

DemoLog::DemoLog(const std::filesystem::path& directory, bool kept) {
  const char* chosen = getenv("OVIX_LOG");
  if (chosen != nullptr && *chosen != '\0') {
    where_ = std::string("as OVIX_LOG=") + chosen + " says";
    return;
  }
  const std::string folder = (directory / "log").string();
  setenv("OVIX_LOG", folder.c_str(), 1);
  chosen_here_ = true;
  where_ = folder + (kept ? ", kept with it" : ", removed with it") + " (OVIX_LOG chooses otherwise)";
}

DemoLog::~DemoLog() {
  if (chosen_here_) unsetenv("OVIX_LOG");
}

}  // namespace ovix::tool
