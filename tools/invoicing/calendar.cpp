/*
 * Checks packed dates and times and throws a CommandLineError that quotes the bad value under the
 * caller's name for it. A time is checked as a date followed by three ranges.
 */
#include "invoicing/calendar.h"

#include <chrono>
#include <string>

#include "core/tool_error.h"

namespace ovix::tool {
namespace {

// True for empty text too, so callers compare the size first.
bool AllDigits(std::string_view text) { return text.find_first_not_of("0123456789") == std::string_view::npos; }

int Number(std::string_view digits) { return std::stoi(std::string(digits)); }

bool IsRealDay(std::string_view date) {
  if (date.size() != 8 || !AllDigits(date)) return false;
  const std::chrono::year_month_day day{std::chrono::year(Number(date.substr(0, 4))),
                                        std::chrono::month(static_cast<unsigned>(Number(date.substr(4, 2)))),
                                        std::chrono::day(static_cast<unsigned>(Number(date.substr(6, 2))))};
  // ok() knows month lengths and leap years: 20240229 passes, 20230229 does not.
  return day.ok();
}

}  // namespace

void RequireDate(std::string_view date, std::string_view what) {
  if (!IsRealDay(date)) {
    throw CommandLineError(std::string(what) + " \"" + std::string(date) + "\" is not a real day written YYYYMMDD");
  }
}

void RequireTime(std::string_view time, std::string_view what) {
  // The size and digit tests come first so that each substr and number conversion below is within
  // range. Hour 24 and second 60 are refused.
  const bool real = time.size() == 14 && AllDigits(time) && IsRealDay(time.substr(0, 8)) &&
                    Number(time.substr(8, 2)) < 24 && Number(time.substr(10, 2)) < 60 && Number(time.substr(12, 2)) < 60;
  if (!real) {
    throw CommandLineError(std::string(what) + " \"" + std::string(time) + "\" is not a real time written YYYYMMDDhhmmss");
  }
}

}  // namespace ovix::tool
