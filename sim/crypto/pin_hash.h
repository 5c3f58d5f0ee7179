// The token keeps only a salted hash of its PIN.
#pragma once

#include <string_view>

#include "common/bytes.h"

namespace ovix::sim {

Bytes NewPinSalt();
Bytes HashPin(std::string_view pin, ByteView salt);
// Compares in constant time.
bool PinMatches(std::string_view pin, ByteView salt, ByteView hash);

}  // namespace ovix::sim
