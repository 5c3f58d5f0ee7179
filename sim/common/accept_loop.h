// A server's listener loop: each accepted connection is handed on, until the server stops.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "common/descriptor.h"

namespace ovix::sim {

// Accepts on `listener` until `stop` becomes readable. `take` receives each connection's
// socket, non-blocking and closed on exec, and owns it from then on.
void AcceptUntilStopped(int listener, int stop, const std::function<void(int socket)>& take);

// A server's accepting thread and its stop signal: an eventfd signalled once and never
// read, so that every wait of every thread of the server sees it from then on.
class Acceptor {
 public:
  // `server` names the server in the error thrown when no eventfd can be had.
  explicit Acceptor(const std::string& server);
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;
  ~Acceptor() { Stop(); }

  int stop_signal() const { return stop_.get(); }

  // Accepts on `listener` on a thread of its own, as AcceptUntilStopped does; once only,
  // and never after Stop.
  void Start(int listener, std::function<void(int socket)> take);
  // Signals the stop and waits for the accepting thread; true on the first call only.
  bool Stop();

 private:
  Descriptor stop_;
  std::thread thread_;
  bool started_ = false;
  bool stopped_ = false;
};

}  // namespace ovix::sim
