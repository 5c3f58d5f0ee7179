// A server's connection threads, one per connection, each joined once it has finished.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <system_error>
#include <thread>
#include <utility>

namespace ovix::sim {

class ConnectionThreads {
 public:
  ConnectionThreads() = default;
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;
  ~ConnectionThreads() { JoinAll(); }

  // Runs `serve` on a thread of its own; false when no thread could be started.
  template <typename Serve>
  bool Start(Serve serve) {
    Worker& worker = workers_.emplace_back();
    try {
      worker.thread = std::thread([&worker, serve = std::move(serve)]() mutable {
        serve();
        worker.finished = true;
      });
    } catch (const std::system_error&) {
      workers_.pop_back();
      return false;
    }
    return true;
  }

  // Joins the threads that have finished; the number still running.
  std::size_t JoinFinished();
  void JoinAll();

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> finished = false;
  };

  std::list<Worker> workers_;
};

}  // namespace ovix::sim
