// The proxy side: HTTP on a TCP address, the eleven messages and the fault switches.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "proxy/connection_table.h"
#include "proxy/request_head.h"
#include "state/state_store.h"

namespace ovix::sim::proxy {

struct ProxyServerOptions {
  // How long a request, head and body, may take to arrive once it has begun, and each
  // part of its reply to leave.
  std::chrono::milliseconds request_time_limit{10000};
  // How long a connection may wait for a request to begin.
  std::chrono::milliseconds idle_time_limit{5000};
  HeadLimits head;
  ConnectionLimits connections;
};

class ProxyServer {
 public:
  // Binds `host`:`port` (port 0 picks a free one); throws std::runtime_error with a
  // one-line reason.
  ProxyServer(StateStore& store, const std::string& host, int port, ProxyServerOptions options = {});
  ProxyServer(const ProxyServer&) = delete;
  ProxyServer& operator=(const ProxyServer&) = delete;
  ~ProxyServer();

  // Starts serving, one thread per connection.
  void Start();
  // Stops serving: ends every connection and waits for the threads.
  void Stop();

  int port() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ovix::sim::proxy
