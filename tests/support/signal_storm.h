// A host that takes signals all the time: SIGUSR1 at one thread every few hundred
// microseconds, caught by a handler installed with or without SA_RESTART.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ovix::testing {

class SignalStorm {
 public:
  SignalStorm(pthread_t target, int flags) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &saved_);
    sender_ = std::thread([this, target] {
      while (!stop_.load()) {
        pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;
  ~SignalStorm() {
    stop_ = true;
    sender_.join();
    sigaction(SIGUSR1, &saved_, nullptr);
  }

 private:
  struct sigaction saved_ {};
  std::atomic<bool> stop_{false};
  std::thread sender_;
};

// The hosts a wait must hold up in: none taking signals, and ones whose handlers the
// kernel restarts calls after, or not.
struct SignalCase {
  const char* what;
  bool signals;
  int flags;
};
inline constexpr SignalCase kSignalCases[] = {{"no signals", false, 0},
                                              {"handler with SA_RESTART", true, SA_RESTART},
                                              {"handler without SA_RESTART", true, 0}};

}  // namespace ovix::testing
