// The library and its baseline timed in turn within the same iterations, so that a busy
// machine slows both alike and their ratio still holds.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>

namespace ovix::bench {

class PairedTiming {
 public:
  using Clock = std::chrono::steady_clock;

  // Times one library call; it becomes the iteration's manual time.
  template <typename Call>
  void Library(benchmark::State& state, Call&& call) {
    const Clock::duration taken = Time(std::forward<Call>(call));
    library_ += taken;
    state.SetIterationTime(std::chrono::duration<double>(taken).count());
  }

  template <typename Call>
  void Baseline(Call&& call) {
    baseline_ += Time(std::forward<Call>(call));
  }

  // library_time / baseline_time: 1.2 means the library takes 20 % longer.
  void Report(benchmark::State& state) const {
    state.counters["baseline_ms"] = Milliseconds(baseline_) / static_cast<double>(state.iterations());
    state.counters["time_ratio"] = static_cast<double>(library_.count()) / static_cast<double>(baseline_.count());
  }

 private:
  template <typename Call>
  static Clock::duration Time(Call&& call) {
    const Clock::time_point start = Clock::now();
    call();
    return Clock::now() - start;
  }

  static double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
  }

  Clock::duration library_{};
  Clock::duration baseline_{};
};

}  // namespace ovix::bench
