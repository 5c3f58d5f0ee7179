// The most the program holds through operator new at once, counted by replacing it. The
// library's containers all allocate there, so over one library call this is the memory
// the call itself takes: buffers it is handed and the system's page cache are not in it.
#pragma once

#include <cstddef>

namespace ovix::bench {

// Starts a new count from what is held now.
void ResetAllocationPeak();
// The most held at once since the reset, above what was held then.
std::size_t AllocationPeak();

}  // namespace ovix::bench
