#include "token/status_sense.h"

#include "token/status_words.h"

namespace ovix::sim::token {

Bytes FixedSense(std::uint8_t key, std::uint16_t additional) {
  Bytes sense(18, 0);
  sense[0] = 0x70;
  sense[2] = key;
  sense[7] = 10;
  sense[12] = static_cast<std::uint8_t>(additional >> 8);
  sense[13] = static_cast<std::uint8_t>(additional & 0xFF);
  return sense;
}

// The token's "more to come" answers are no failure of the command: they travel as
// recovered errors, everything else as an illegal request.
Bytes StatusSense(std::uint16_t status) {
  if (status == kDone) return {};
  return FixedSense((status >> 8) == 0xD2 ? 0x01 : 0x05, status);
}

}  // namespace ovix::sim::token
