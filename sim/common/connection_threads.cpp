#include "common/connection_threads.h"

namespace ovix::sim {

std::size_t ConnectionThreads::JoinFinished() {
  for (auto worker = workers_.begin(); worker != workers_.end();) {
    if (!worker->finished) {
      ++worker;
      continue;
    }
    worker->thread.join();
    worker = workers_.erase(worker);
  }
  return workers_.size();
}

void ConnectionThreads::JoinAll() {
  for (Worker& worker : workers_) worker.thread.join();
  workers_.clear();
}

}  // namespace ovix::sim
