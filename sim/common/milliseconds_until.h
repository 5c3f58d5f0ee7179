// A deadline as poll() takes its time-out: what is left of it, never negative.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

namespace ovix::sim {

inline int MillisecondsUntil(std::chrono::steady_clock::time_point end) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

}  // namespace ovix::sim
