// Arbitrary-precision conversion of number text between bases 2 to 36.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ovix {

// Converts `input`, read in `source_base`, to `target_base` digits ("0"-"9", "A"-"Z")
// padded on the left with "0" to `width` (0: no padding). Characters that are not
// digits of the source base are skipped. A result longer than a non-zero width loses
// its first digit. Returns -1 for a source base of 0 or above 36, -2 for a target base
// below 2 or above 36 (output untouched), else 0.
int ConvertBase(std::string_view input, std::uint8_t source_base, std::string& output,
                std::uint8_t target_base, std::size_t width);

}  // namespace ovix
