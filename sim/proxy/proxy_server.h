// The proxy side: HTTP on a TCP address, the eleven messages and the fault switches.
#pragma once

#include <memory>
#include <string>

#include "state/state_store.h"

namespace ovix::sim::proxy {

class ProxyServer {
 public:
  // Binds `host`:`port` (port 0 picks a free one); throws std::runtime_error with a
  // one-line reason.
  ProxyServer(StateStore& store, const std::string& host, int port);
  ProxyServer(const ProxyServer&) = delete;
  ProxyServer& operator=(const ProxyServer&) = delete;
  ~ProxyServer();

  // Starts serving on threads of its own.
  void Start();
  // Stops serving and waits for the threads.
  void Stop();

  int port() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ovix::sim::proxy
