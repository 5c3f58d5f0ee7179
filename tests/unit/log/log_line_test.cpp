/*
 * Checks the text side of the log: naming a day file, laying out a record, and turning an instant
 * into local calendar fields. LogTime links the three, since LocalLogTime fills it and LogFileName
 * and FormatLogLine read it. The time tests therefore check LocalLogTime through the formatted
 * text instead of field by field.
 */
#include "log/log_line.h"

#include <gtest/gtest.h>

#include "support/scoped_environment.h"

namespace ovix {
namespace {

TEST(LogFileNameTest, NamesTheFileAfterTheDayWithZeroPaddedFields) {
  EXPECT_EQ(LogFileName({.year = 2020, .month = 4, .day = 13}), "Ovix_2020-04-13.log");
  EXPECT_EQ(LogFileName({.year = 2021, .month = 12, .day = 1, .hour = 23}), "Ovix_2021-12-01.log");
}

TEST(FormatLogLineTest, WritesDateTimeThreadLabelAndText) {
  // Milliseconds take four digits, so 42 is written as 0042.
  const LogTime time{2020, 4, 13, 9, 5, 7, 42};
  struct Case {
    const char* label;
    const char* text;
    const char* line;
  };
  // The label is written as given, followed by " : ", so the trailing space of "cmd " leaves two
  // spaces before the colon. The thread number is padded to eight lowercase hex digits.
  const Case cases[] = {
      {"cmd ", "FF01", "2020-04-13 09:05:07:0042 0000abcd cmd  : FF01\n"},
      {"", "text", "2020-04-13 09:05:07:0042 0000abcd  : text\n"},
      {"hdev", "", "2020-04-13 09:05:07:0042 0000abcd hdev : \n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLogLine(time, 0xabcd, c.label, c.text), c.line) << c.label;
  }
  EXPECT_EQ(FormatLogLine({1999, 12, 31, 23, 59, 59, 999}, 0x7fffffff, "l", "t"),
            "1999-12-31 23:59:59:0999 7fffffff l : t\n");
}

TEST(FormatLogLineTest, StartsEveryFurtherLineOfARecordWithATab) {
  const LogTime time{2020, 4, 13, 9, 5, 7, 42};
  const std::string stamp = "2020-04-13 09:05:07:0042 0000abcd ";
  struct Case {
    const char* label;
    const char* text;
    const char* record;  // after the stamp
  };
  // "\r\n" counts as one break, while a lone "\r" or "\n" is a break of its own: "a\n\r\r\nb" has
  // three breaks and so gets three tabs. A break at the end of the text still starts a further
  // line, holding just the tab. In the last case the tab keeps text that looks like a record from
  // passing for one.
  const Case cases[] = {
      {"recv", "a\nb", "recv : a\n\tb\n"},
      {"recv", "a\r\nb", "recv : a\r\n\tb\n"},
      {"recv", "a\rb", "recv : a\r\tb\n"},
      {"recv", "a\n\r\r\nb", "recv : a\n\t\r\t\r\n\tb\n"},
      {"recv", "a\n\nb", "recv : a\n\t\n\tb\n"},
      {"recv", "a\n", "recv : a\n\t\n"},
      {"recv", "a\r\n", "recv : a\r\n\t\n"},
      {"recv", "a\r", "recv : a\r\t\n"},
      {"recv", "\n", "recv : \n\t\n"},
      {"two\nlines", "a", "two\n\tlines : a\n"},
      {"cr\r", "\na", "cr\r\t : \n\ta\n"},
      {"reply", "OK\r\n2020-04-13 09:05:08:0000 00000001 ret  : 00000000\r\n",
       "reply : OK\r\n\t2020-04-13 09:05:08:0000 00000001 ret  : 00000000\r\n\t\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLogLine(time, 0xabcd, c.label, c.text), stamp + c.record)
        << ::testing::PrintToString(std::string(c.label)) << " "
        << ::testing::PrintToString(std::string(c.text));
  }
}

TEST(LocalLogTimeTest, TakesTheLocalCalendarAndMillisecondsOfTheInstant) {
  tm noon{};
  noon.tm_year = 2020 - 1900;
  noon.tm_mon = 3;
  noon.tm_mday = 13;
  noon.tm_hour = 12;
  noon.tm_min = 34;
  noon.tm_sec = 56;
  // Leaves it to mktime whether summer time applies, so the test holds in whatever zone it runs.
  noon.tm_isdst = -1;
  // The nanoseconds are cut, not rounded: 987654321 gives 987 milliseconds.
  const timespec instant{mktime(&noon), 987'654'321};

  const LogTime time = LocalLogTime(instant);
  EXPECT_EQ(LogFileName(time), "Ovix_2020-04-13.log");
  EXPECT_EQ(FormatLogLine(time, 1, "", ""), "2020-04-13 12:34:56:0987 00000001  : \n");
}

TEST(LocalLogTimeTest, FollowsTheZoneAcrossItsChangesOfOffset) {
  // Zones given by their rules, so that no zone files are needed.
  constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
  // Offsets in such rules count westward, so -9:30 is ahead of UTC and the 5 below is behind it.
  constexpr const char* kHalfHourAhead = "ACST-9:30ACDT,M10.1.0,M4.1.0/3";
  constexpr const char* kBehind = "EST5EDT,M3.2.0,M11.1.0";
  struct Case {
    const char* zone;
    time_t utc;
    const char* local;
  };
  // The pairs lie one second apart around a change: in March the local time jumps from 01:59:59 to
  // 03:00:00, and in October 02:59:59 is followed by 02:00:00 again. The last case falls on the
  // previous day and year.
  const Case cases[] = {
      {kCentralEurope, 1585443599, "2020-03-29 01:59:59"},
      {kCentralEurope, 1585443600, "2020-03-29 03:00:00"},
      {kCentralEurope, 1603587599, "2020-10-25 02:59:59"},
      {kCentralEurope, 1603587600, "2020-10-25 02:00:00"},
      {kHalfHourAhead, 1586017799, "2020-04-05 02:59:59"},
      {kHalfHourAhead, 1586017800, "2020-04-05 02:00:00"},
      {kBehind, 1577847600, "2019-12-31 22:00:00"},
  };
  for (const Case& c : cases) {
    testing::ScopedEnvironment zone("TZ", c.zone);
    // The C library may hold on to the zone it read earlier, so it is told to read TZ again.
    tzset();
    const std::string line = FormatLogLine(LocalLogTime({c.utc, 0}), 1, "", "");
    EXPECT_EQ(line.substr(0, 19), c.local) << c.zone << " at " << c.utc;
  }
  // By now `zone` has gone out of scope, and the library must not keep the last case's zone for
  // later tests.
  tzset();
}

}  // namespace
}  // namespace ovix
