/*
 * Makes request tags by running a seed through a small generator. A shared counter moves the seed
 * on between calls; restarting it after 65535 keeps its product with 65536 within 32 bits.
 */
#include "proxy/request_tag.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace ovix {
namespace {

std::atomic<std::uint32_t> request_counter{0};

std::uint32_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

}  // namespace

std::string TagFromSeed(std::uint32_t seed) {
  std::uint32_t x = seed;
  // Each group overwrites the NUL of the one before, and the last NUL lands at index 16. Seed 0
  // gives "00261E2752F60985".
  char tag[17];
  for (int group = 0; group < 4; ++group) {
    x = x * 214013u + 2531011u;
    std::snprintf(tag + 4 * group, 5, "%04X", (x >> 16) & 0x7FFFu);
  }
  return tag;
}

std::string NextRequestTag() {
  std::uint32_t counter = request_counter.load(std::memory_order_relaxed);
  if (counter > 65535) counter = 0;
  request_counter.store(counter + 1, std::memory_order_relaxed);
  return TagFromSeed(MonotonicMilliseconds() + counter * 65536u);
}

}  // namespace ovix
