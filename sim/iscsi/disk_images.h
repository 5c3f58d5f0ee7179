// Each token's small disk, the blocks a SCSI initiator reads and writes beside the
// vendor commands. Held in memory for as long as the server runs.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "common/bytes.h"

namespace ovix::sim::iscsi {

constexpr std::uint32_t kBlockSize = 512;
constexpr std::uint64_t kBlockCount = 2048;

class DiskImages {
 public:
  // False when the blocks run past the end of the disk.
  bool Read(const std::string& disk, std::uint64_t first, std::uint64_t count, Bytes& into);
  bool Write(const std::string& disk, std::uint64_t first, ByteView blocks);

 private:
  Bytes& Image(const std::string& disk);

  std::mutex mutex_;
  std::map<std::string, Bytes> images_;
};

}  // namespace ovix::sim::iscsi
