// The TAG that marks every request: 16 hex digits, new for each request sent.
#pragma once

#include <cstdint>
#include <string>

namespace ovix {

// Four draws of the linear congruential generator started at `seed`, bits 16 to 30 of
// each, as four groups of four upper-case hex digits.
std::string TagFromSeed(std::uint32_t seed);

// Seeds from the monotonic milliseconds plus a request counter times 65536, so that
// two requests within one millisecond still differ.
std::string NextRequestTag();

}  // namespace ovix
