// What one record of the diagnostic log looks like, and which day's file it goes to.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace ovix {

// Local calendar time; month and day count from 1.
struct LogTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Takes no lock for most instants, so a child forked from a busy host can use it too.
LogTime LocalLogTime(const timespec& instant);

// "Ovix_2020-04-13.log": the names sort by day, which is what pruning relies on.
std::string LogFileName(const LogTime& time);

// The same in `room`, so that a record whose day file is still the kept one builds no
// string for it; the room fits the name of any LogTime.
inline constexpr std::size_t kLogFileNameRoom = 48;
std::string_view LogFileName(const LogTime& time, std::span<char, kLogFileNameRoom> room);

// "2020-04-13 09:05:07:0042 0000abcd label : text\n"; a line end within the label or the
// text is followed by a tab.
std::string FormatLogLine(const LogTime& time, pid_t thread, std::string_view label,
                          std::string_view text);

// The same with the hex digits of `bytes` as its text, written straight into the line:
// the records of a long transfer carry megabytes of them.
std::string FormatHexLogLine(const LogTime& time, pid_t thread, std::string_view label,
                             std::span<const std::uint8_t> bytes);

}  // namespace ovix
