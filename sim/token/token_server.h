// The token side: a Unix stream socket that speaks the token socket protocol, one thread
// per connection, each connection a session with a token of the state.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "state/state_store.h"
#include "token/session.h"

namespace ovix::sim::token {

struct TokenServerOptions {
  // How long a request may take to arrive once it has begun, and its reply to leave.
  std::chrono::milliseconds request_time_limit{10000};
  // Tests put a command table of their own in place of the token's.
  CommandLookup commands = FindCommand;
};

class TokenServer {
 public:
  // Creates and binds the socket (0600, in a directory only its owner can change);
  // throws std::runtime_error with a one-line reason.
  TokenServer(StateStore& store, std::string socket_path, TokenServerOptions options = {});
  TokenServer(const TokenServer&) = delete;
  TokenServer& operator=(const TokenServer&) = delete;
  // Stops if still running.
  ~TokenServer();

  // Starts accepting connections on a thread of its own.
  void Start();
  // Closes the listener, shuts every connection down, waits for their threads and
  // removes the socket file.
  void Stop();

  const std::string& socket_path() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ovix::sim::token
