// Each token's small disk, the blocks a SCSI initiator reads and writes beside the
// vendor commands, kept in the state with the rest of the token. Only the blocks ever
// written are stored; the others read as zeros.
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "state/state_store.h"

namespace ovix::sim::iscsi {

constexpr std::uint32_t kBlockSize = 512;
constexpr std::uint64_t kBlockCount = 2048;

class DiskImages {
 public:
  explicit DiskImages(StateStore& store) : store_(store) {}

  // False when the blocks run past the end of the disk.
  bool Read(const std::string& disk, std::uint64_t first, std::uint64_t count, Bytes& into);
  bool Write(const std::string& disk, std::uint64_t first, ByteView blocks);

 private:
  StateStore& store_;
};

}  // namespace ovix::sim::iscsi
