#include "log/log_line.h"

#include <gtest/gtest.h>

namespace ovix {
namespace {

TEST(LogFileNameTest, NamesTheFileAfterTheDayWithZeroPaddedFields) {
  EXPECT_EQ(LogFileName({.year = 2020, .month = 4, .day = 13}), "Ovix_2020-04-13.log");
  EXPECT_EQ(LogFileName({.year = 2021, .month = 12, .day = 1, .hour = 23}), "Ovix_2021-12-01.log");
}

TEST(FormatLogLineTest, WritesDateTimeThreadLabelAndText) {
  const LogTime time{2020, 4, 13, 9, 5, 7, 42};
  struct Case {
    const char* label;
    const char* text;
    const char* line;
  };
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

TEST(LocalLogTimeTest, TakesTheLocalCalendarAndMillisecondsOfTheInstant) {
  tm noon{};
  noon.tm_year = 2020 - 1900;
  noon.tm_mon = 3;
  noon.tm_mday = 13;
  noon.tm_hour = 12;
  noon.tm_min = 34;
  noon.tm_sec = 56;
  noon.tm_isdst = -1;
  const timespec instant{mktime(&noon), 987'654'321};

  const LogTime time = LocalLogTime(instant);
  EXPECT_EQ(LogFileName(time), "Ovix_2020-04-13.log");
  EXPECT_EQ(FormatLogLine(time, 1, "", ""), "2020-04-13 12:34:56:0987 00000001  : \n");
}

}  // namespace
}  // namespace ovix
