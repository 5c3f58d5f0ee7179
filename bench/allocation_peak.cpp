/*
 * Replaces the global operator new and delete so that blocks pass through one pair of functions,
 * which keep a running total of held bytes and its highest value in atomics shared by all threads.
 */
#include "bench/allocation_peak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace ovix::bench {
namespace {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> held_at_reset{0};

void* Allocate(std::size_t size) {
  // malloc(0) may return null, which would be taken for exhausted memory.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  // Counts the usable size, not the requested one, because Release gets only the pointer and must
  // subtract the same figure.
  const std::size_t now = held.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
  std::size_t highest = peak.load();
  // A failed exchange reloads highest: with now at 500, another thread raising the peak from 400
  // to 600 ends the loop.
  while (now > highest && !peak.compare_exchange_weak(highest, now)) {
  }
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  held.fetch_sub(malloc_usable_size(block));
  std::free(block);
}

}  // namespace

void ResetAllocationPeak() {
  // The peak restarts at this base and only rises until the next reset, so the difference cannot
  // go below zero.
  held_at_reset = held.load();
  peak = held_at_reset.load();
}

std::size_t AllocationPeak() { return peak - held_at_reset; }

}  // namespace ovix::bench

// The forms that take no alignment; the library uses no other, and the standard library's
// own nothrow forms call these.
void* operator new(std::size_t size) { return ovix::bench::Allocate(size); }
void* operator new[](std::size_t size) { return ovix::bench::Allocate(size); }
void operator delete(void* block) noexcept { ovix::bench::Release(block); }
void operator delete[](void* block) noexcept { ovix::bench::Release(block); }
void operator delete(void* block, std::size_t) noexcept { ovix::bench::Release(block); }
void operator delete[](void* block, std::size_t) noexcept { ovix::bench::Release(block); }
