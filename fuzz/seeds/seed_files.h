// Where the seeds go: one file per seed, fuzz/corpus/<target>/<name>.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/bytes.h"

namespace ovix::fuzz {

class SeedFiles {
 public:
  explicit SeedFiles(std::filesystem::path corpus) : corpus_(std::move(corpus)) {}

  void Write(std::string_view target, std::string_view name, sim::ByteView bytes) const;
  void Write(std::string_view target, std::string_view name, std::string_view text) const {
    Write(target, name, sim::AsBytes(text));
  }

 private:
  std::filesystem::path corpus_;
};

}  // namespace ovix::fuzz
