/*
 * Writes one seed's bytes to its target's directory, creating that directory if missing and
 * replacing a seed of the same name.
 */
#include "seeds/seed_files.h"

#include <fstream>
#include <stdexcept>

namespace ovix::fuzz {

void SeedFiles::Write(std::string_view target, std::string_view name, sim::ByteView bytes) const {
  const std::filesystem::path directory = corpus_ / target;
  std::filesystem::create_directories(directory);
  std::ofstream file(directory / name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings out write errors that the destructor would swallow; a failed open is
  // caught too.
  if (!file.flush()) throw std::runtime_error("cannot write " + (directory / name).string());
}

}  // namespace ovix::fuzz
