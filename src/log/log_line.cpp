#include "log/log_line.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace ovix {
namespace {

// Time zones change their offsets from UTC at whole minutes.
struct MinuteOffset {
  std::int32_t minute;  // since the epoch
  std::int32_t offset;  // seconds
};

// localtime_r holds a lock of the C library while it works. A child forked while another
// thread was in there would wait for that lock for ever at its first record, so the
// offset is looked up once a minute and the calendar is worked out here.
constinit std::atomic<MinuteOffset> last_offset{
    MinuteOffset{std::numeric_limits<std::int32_t>::min(), 0}};
// A lock behind the atomic would bring the same wait back.
static_assert(std::atomic<MinuteOffset>::is_always_lock_free);

std::chrono::seconds OffsetFromUtc(std::chrono::sys_seconds instant) {
  const auto minute = static_cast<std::int32_t>(
      std::chrono::floor<std::chrono::minutes>(instant).time_since_epoch().count());
  const MinuteOffset last = last_offset.load(std::memory_order_relaxed);
  if (last.minute == minute) return std::chrono::seconds(last.offset);
  const time_t seconds = instant.time_since_epoch().count();
  tm local{};
  localtime_r(&seconds, &local);
  const auto offset = static_cast<std::int32_t>(local.tm_gmtoff);
  last_offset.store({minute, offset}, std::memory_order_relaxed);
  return std::chrono::seconds(offset);
}

// A tab after every line end, CR LF, lone LF or lone CR, starts each further line of the
// record, so that no text, a proxy's reply say, can pass for a record of its own.
void AppendContinued(std::string_view text, std::string& line) {
  std::size_t end;
  while ((end = text.find_first_of("\r\n")) != std::string_view::npos) {
    if (text.substr(end, 2) == "\r\n") ++end;
    line.append(text.substr(0, end + 1)).push_back('\t');
    text.remove_prefix(end + 1);
  }
  line.append(text);
}

}  // namespace

LogTime LocalLogTime(const timespec& instant) {
  using namespace std::chrono;
  const sys_seconds utc{seconds(instant.tv_sec)};
  const local_seconds local{utc.time_since_epoch() + OffsetFromUtc(utc)};
  const local_days day = floor<days>(local);
  const year_month_day date{day};
  const hh_mm_ss time{local - day};
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count()),
          static_cast<int>(instant.tv_nsec / 1'000'000)};
}

std::string LogFileName(const LogTime& time) {
  char name[64];
  std::snprintf(name, sizeof name, "Ovix_%04d-%02d-%02d.log", time.year, time.month, time.day);
  return name;
}

std::string FormatLogLine(const LogTime& time, pid_t thread, std::string_view label,
                          std::string_view text) {
  char stamp[128];
  const int stamp_length =
      std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d:%04d %08x ", time.year,
                    time.month, time.day, time.hour, time.minute, time.second,
                    time.millisecond, static_cast<unsigned>(thread));
  std::string line(stamp, static_cast<std::size_t>(stamp_length));
  line.reserve(line.size() + label.size() + text.size() + 4);
  AppendContinued(label, line);
  line.append(" : ");
  AppendContinued(text, line);
  line.push_back('\n');
  return line;
}

}  // namespace ovix
