#include "log/log_line.h"

#include <cstdio>

namespace ovix {

LogTime LocalLogTime(const timespec& instant) {
  tm local{};
  localtime_r(&instant.tv_sec, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
          local.tm_min,         local.tm_sec,     static_cast<int>(instant.tv_nsec / 1'000'000)};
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
  line.append(label).append(" : ").append(text).push_back('\n');
  return line;
}

}  // namespace ovix
