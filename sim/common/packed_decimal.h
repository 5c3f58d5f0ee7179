// Packed decimal numbers, dates and clock records (YYYYMMDDhhmmss, two digits a byte).
#pragma once

#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace ovix::sim {

// Nothing but decimal digits in every nibble; at most 18 digits.
std::optional<std::uint64_t> PackedDecimalValue(ByteView bytes);
// `value` must fit `width` bytes of digits.
Bytes PackedDecimal(std::uint64_t value, std::size_t width);

// The last second a clock record shows, 9999-12-31 23:59:59. The first one it may show
// is the epoch: a record of an earlier year is not valid.
inline constexpr std::int64_t kLastClockRecordSecond = 253402300799;

// Seconds since the epoch, read as the token's calendar (no time zone of its own).
Bytes ClockRecord(std::int64_t seconds);
// A valid date and time of 7 bytes, else nothing.
std::optional<std::int64_t> ParseClockRecord(ByteView record);
// A valid date of 4 bytes (YYYYMMDD).
bool IsValidDate(ByteView date);

// The first four bytes of a clock record.
inline Bytes DateOf(ByteView clock_record) { return Bytes(clock_record.begin(), clock_record.begin() + 4); }

}  // namespace ovix::sim
