// The seeds must come out byte for byte the same on every run, so the simulated world
// they are taken from runs on a clock that stands still and on random bytes from a
// fixed sequence: the link hands this program's calls of time and RAND_bytes to these.
#include <cstdint>
#include <ctime>

namespace {

// 2026-12-22 02:30:00 UTC, 10:30 on the token's calendar.
constexpr std::time_t kStandingTime = 1797906600;

std::uint64_t random_state = 0x6F76697873656564;

// SplitMix64: any fixed sequence would do; this one has no runs of equal bytes.
std::uint64_t NextRandom() {
  std::uint64_t value = random_state += 0x9E3779B97F4A7C15;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EB;
  return value ^ (value >> 31);
}

}  // namespace

extern "C" std::time_t __wrap_time(std::time_t* out) {
  if (out != nullptr) *out = kStandingTime;
  return kStandingTime;
}

extern "C" int __wrap_RAND_bytes(unsigned char* bytes, int count) {
  for (int index = 0; index < count; ++index) bytes[index] = static_cast<unsigned char>(NextRandom());
  return 1;
}
