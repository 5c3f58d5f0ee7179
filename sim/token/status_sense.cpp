#include "token/status_sense.h"

#include "token/status_words.h"

namespace ovix::sim::token {

// The token's "more to come" answers are no failure of the command: they travel as
// recovered errors, everything else as an illegal request.
Bytes StatusSense(std::uint16_t status) {
  if (status == kDone) return {};
  Bytes sense(18, 0);
  sense[0] = 0x70;
  sense[2] = (status >> 8) == 0xD2 ? 0x01 : 0x05;
  sense[7] = 10;
  sense[12] = static_cast<std::uint8_t>(status >> 8);
  sense[13] = static_cast<std::uint8_t>(status & 0xFF);
  return sense;
}

}  // namespace ovix::sim::token
