#include "log/log_line.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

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

// What printf's "%0<width>d" writes.
char* WriteDecimal(int value, int width, char* out) {
  auto magnitude = static_cast<unsigned>(value);
  if (value < 0) {
    magnitude = 0u - magnitude;
    *out++ = '-';
    --width;
  }
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (; width > count; --width) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

// What printf's "%08x" writes.
char* WriteHex8(std::uint32_t value, char* out) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) *out++ = kDigits[value >> shift & 0xF];
  return out;
}

// "2020-04-13"
char* WriteDate(const LogTime& time, char* out) {
  out = WriteDecimal(time.year, 4, out);
  *out++ = '-';
  out = WriteDecimal(time.month, 2, out);
  *out++ = '-';
  return WriteDecimal(time.day, 2, out);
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
  char room[kLogFileNameRoom];
  return std::string(LogFileName(time, room));
}

// 44 characters with every number at its widest, "-2147483648".
std::string_view LogFileName(const LogTime& time, std::span<char, kLogFileNameRoom> room) {
  char* end = std::copy_n(".log", 4, WriteDate(time, std::copy_n("Ovix_", 5, room.data())));
  return {room.data(), static_cast<std::size_t>(end - room.data())};
}

namespace {

// Stamp, thread, label and " : ", with room kept for `text_length` more and the line end.
std::string LineHead(const LogTime& time, pid_t thread, std::string_view label, std::size_t text_length) {
  // 93 characters with every number at its widest, "-2147483648".
  char stamp[96];
  char* end = WriteDate(time, stamp);
  *end++ = ' ';
  end = WriteDecimal(time.hour, 2, end);
  *end++ = ':';
  end = WriteDecimal(time.minute, 2, end);
  *end++ = ':';
  end = WriteDecimal(time.second, 2, end);
  *end++ = ':';
  end = WriteDecimal(time.millisecond, 4, end);
  *end++ = ' ';
  end = WriteHex8(static_cast<std::uint32_t>(thread), end);
  *end++ = ' ';
  const std::string_view head(stamp, static_cast<std::size_t>(end - stamp));
  std::string line;
  line.reserve(head.size() + label.size() + text_length + 4);
  line.append(head);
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
