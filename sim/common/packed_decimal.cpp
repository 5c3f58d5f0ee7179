#include "common/packed_decimal.h"

#include <ctime>

namespace ovix::sim {
namespace {

bool IsLeapYear(std::uint64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint64_t DaysInMonth(std::uint64_t year, std::uint64_t month) {
  static constexpr std::uint64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::uint64_t> PackedDecimalValue(ByteView bytes) {
  if (bytes.size() > 9) return std::nullopt;
  std::uint64_t value = 0;
  for (std::uint8_t byte : bytes) {
    if ((byte >> 4) > 9 || (byte & 0x0F) > 9) return std::nullopt;
    value = value * 100 + (byte >> 4) * 10 + (byte & 0x0F);
  }
  return value;
}

Bytes PackedDecimal(std::uint64_t value, std::size_t width) {
  Bytes bytes(width);
  for (std::size_t index = width; index-- > 0;) {
    bytes[index] = static_cast<std::uint8_t>((value / 10 % 10) << 4 | value % 10);
    value /= 100;
  }
  return bytes;
}

Bytes ClockRecord(std::int64_t seconds) {
  std::time_t instant = static_cast<std::time_t>(seconds);
  std::tm fields{};
  gmtime_r(&instant, &fields);
  Bytes record = PackedDecimal(static_cast<std::uint64_t>(fields.tm_year + 1900), 2);
  for (int part : {fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec}) {
    Append(record, PackedDecimal(static_cast<std::uint64_t>(part), 1));
  }
  return record;
}

bool IsValidDate(ByteView date) {
  if (date.size() != 4) return false;
  std::optional<std::uint64_t> year = PackedDecimalValue(date.first(2));
  std::optional<std::uint64_t> month = PackedDecimalValue(date.subspan(2, 1));
  std::optional<std::uint64_t> day = PackedDecimalValue(date.subspan(3, 1));
  return year && month && day && *year >= 1970 && *month >= 1 && *month <= 12 && *day >= 1 &&
         *day <= DaysInMonth(*year, *month);
}

std::optional<std::int64_t> ParseClockRecord(ByteView record) {
  if (record.size() != 7 || !IsValidDate(record.first(4))) return std::nullopt;
  std::optional<std::uint64_t> hour = PackedDecimalValue(record.subspan(4, 1));
  std::optional<std::uint64_t> minute = PackedDecimalValue(record.subspan(5, 1));
  std::optional<std::uint64_t> second = PackedDecimalValue(record.subspan(6, 1));
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::tm fields{};
  fields.tm_year = static_cast<int>(*PackedDecimalValue(record.first(2))) - 1900;
  fields.tm_mon = static_cast<int>(*PackedDecimalValue(record.subspan(2, 1))) - 1;
  fields.tm_mday = static_cast<int>(*PackedDecimalValue(record.subspan(3, 1)));
  fields.tm_hour = static_cast<int>(*hour);
  fields.tm_min = static_cast<int>(*minute);
  fields.tm_sec = static_cast<int>(*second);
  return static_cast<std::int64_t>(timegm(&fields));
}

}  // namespace ovix::sim
