// LUN 0 of a token's target: the SCSI commands a Linux initiator sends to a disk, and the
// token's own 0xFE commands, answered by a token session as on the token socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "iscsi/disk_images.h"
#include "state/state_store.h"
#include "token/session.h"

namespace ovix::sim::iscsi {

constexpr std::uint8_t kGood = 0x00;
constexpr std::uint8_t kCheckCondition = 0x02;

struct ScsiReply {
  std::uint8_t status = kGood;
  Bytes sense;
  Bytes data;  // to the initiator; may be longer or shorter than it expects
};

class LogicalUnit {
 public:
  LogicalUnit(StateStore& store, std::string disk, DiskImages& images);

  // `cdb` is the header's 16 bytes; `to_initiator` whether the command reads.
  ScsiReply Execute(ByteView cdb, bool to_initiator, ByteView data_out, std::size_t expected);

 private:
  ScsiReply Inquiry(ByteView cdb) const;
  ScsiReply ReadBlocks(ByteView cdb, std::uint64_t first, std::uint64_t count);
  ScsiReply WriteBlocks(ByteView cdb, std::uint64_t first, std::uint64_t count, ByteView data_out);
  ScsiReply Vendor(ByteView cdb, bool to_initiator, ByteView data_out, std::size_t expected);

  std::string disk_;
  DiskImages& images_;
  token::Session session_;
};

}  // namespace ovix::sim::iscsi
