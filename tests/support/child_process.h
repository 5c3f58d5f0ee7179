// Waiting for a forked child with a time limit, so that a child stuck on a lock fails
// its test instead of hanging it.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace ovix::testing {

// Whether `child` exits with status 0 within `limit`; a child that does not is killed.
inline bool ExitsWellWithin(pid_t child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// AddressSanitizer's allocator may be left locked in the child of a multithreaded fork.
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool kForkedChildrenMayHang = true;
#else
inline constexpr bool kForkedChildrenMayHang = false;
#endif

}  // namespace ovix::testing
