#include "log/log_line.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "frame/hex_text.h"

namespace ovix {
namespace {

// localtime_r holds a lock of the C library while it works. A child forked while another
// thread was in there would wait for that lock for ever at its first record, so the
// offset from UTC is looked up once a minute (zones change offsets at whole minutes) and
// the calendar is worked out here. The minute (since the epoch) and the offset (seconds)
// share one plain 64-bit atomic, so that no reader sees the offset of one minute with
// the number of another, and no compiler needs a lock for it.
constinit std::atomic<std::uint64_t> last_offset{std::uint64_t{0x80000000} << 32};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

std::chrono::seconds OffsetFromUtc(std::chrono::sys_seconds instant) {
  const auto minute = static_cast<std::uint32_t>(
      std::chrono::floor<std::chrono::minutes>(instant).time_since_epoch().count());
  const std::uint64_t last = last_offset.load(std::memory_order_relaxed);
  if (static_cast<std::uint32_t>(last >> 32) == minute) {
    return std::chrono::seconds(static_cast<std::int32_t>(static_cast<std::uint32_t>(last)));
  }
  const time_t seconds = instant.time_since_epoch().count();
  tm local{};
  localtime_r(&seconds, &local);
  const auto offset = static_cast<std::int32_t>(local.tm_gmtoff);
  last_offset.store(std::uint64_t{minute} << 32 | static_cast<std::uint32_t>(offset), std::memory_order_relaxed);
  return std::chrono::seconds(offset);
}

// A tab after every line end, CR LF, lone LF or lone CR, starts each further line of the
// record, so that no text, a proxy's reply say, can pass for a record of its own. CR and
// LF are each searched for on their own, and again only once passed: a record can carry
// megabytes of hex with no line end at all, and a search for either of two characters at
// once goes through the text one character at a time.
void AppendContinued(std::string_view text, std::string& line) {
  std::size_t done = 0;
  std::size_t return_at = text.find('\r');
  std::size_t feed_at = text.find('\n');
  while (std::min(return_at, feed_at) != std::string_view::npos) {
    const std::size_t end = feed_at == return_at + 1 ? feed_at : std::min(return_at, feed_at);
    line.append(text.substr(done, end + 1 - done)).push_back('\t');
    done = end + 1;
    if (return_at < done) return_at = text.find('\r', done);
    if (feed_at < done) feed_at = text.find('\n', done);
  }
  line.append(text.substr(done));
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

namespace {

// Stamp, thread, label and " : ", with room kept for `text_length` more and the line end.
std::string LineHead(const LogTime& time, pid_t thread, std::string_view label, std::size_t text_length) {
  char stamp[128];
  const int stamp_length =
      std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d:%04d %08x ", time.year,
                    time.month, time.day, time.hour, time.minute, time.second,
                    time.millisecond, static_cast<unsigned>(thread));
  std::string line(stamp, static_cast<std::size_t>(stamp_length));
  line.reserve(line.size() + label.size() + text_length + 4);
  AppendContinued(label, line);
  line.append(" : ");
  return line;
}

}  // namespace

std::string FormatLogLine(const LogTime& time, pid_t thread, std::string_view label,
                          std::string_view text) {
  std::string line = LineHead(time, thread, label, text.size());
  AppendContinued(text, line);
  line.push_back('\n');
  return line;
}

std::string FormatHexLogLine(const LogTime& time, pid_t thread, std::string_view label,
                             std::span<const std::uint8_t> bytes) {
  std::string line = LineHead(time, thread, label, 2 * bytes.size());
  AppendHex(bytes, line);
  line.push_back('\n');
  return line;
}

}  // namespace ovix
