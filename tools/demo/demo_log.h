// Where the library logs the demo's day: into the demo's own directory, and so away with
// it, unless the user has chosen with OVIX_LOG.
#pragma once

#include <filesystem>
#include <string>

namespace ovix::tool {

class DemoLog {
 public:
  // Names a folder of `directory` in OVIX_LOG when it is unset or empty; `kept` says
  // whether the directory stays.
  DemoLog(const std::filesystem::path& directory, bool kept);
  // Unsets it again, so that no later record makes the directory anew once removed.
  ~DemoLog();
  DemoLog(const DemoLog&) = delete;
  DemoLog& operator=(const DemoLog&) = delete;

  // For the report.
  const std::string& where() const { return where_; }

 private:
  bool chosen_here_ = false;
  std::string where_;
};

}  // namespace ovix::tool
