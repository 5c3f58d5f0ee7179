// A token status word as SCSI sense, the way both the token socket and the iSCSI target
// carry it.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace ovix::sim::token {

// Fixed-format sense of `key`, with ASC and ASCQ the two bytes of `additional`.
Bytes FixedSense(std::uint8_t key, std::uint16_t additional);
// A status word as fixed-format sense; empty for a command that is done.
Bytes StatusSense(std::uint16_t status);

}  // namespace ovix::sim::token
