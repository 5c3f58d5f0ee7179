// The server's end of one connection in a scripted test server. Every wait also
// watches the server's stop signal, so that a server being destroyed never waits on
// its client or on a scripted pause.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <thread>

namespace ovix::testing {

// Throws std::system_error with errno when a set-up call of a test server failed.
void RequireSystemCall(bool done, const char* what);

class ServerPeer {
 public:
  ServerPeer(int descriptor, int stop) : descriptor_(descriptor), stop_(stop) {}

  // False when the server is stopping (or polling failed).
  bool WaitFor(short events) const;
  // False when the server began stopping during the pause.
  bool Pause(std::chrono::milliseconds interval) const;

  // One receive into `buffer`: the count received, or 0 when the client closed, the
  // connection broke or the server is stopping.
  std::size_t ReceiveSome(std::span<std::uint8_t> buffer) const;
  // Exactly buffer.size() bytes.
  bool ReceiveAll(std::span<std::uint8_t> buffer) const;
  bool Send(std::span<const std::uint8_t> bytes) const;
  bool Send(std::string_view bytes) const;
  // Reads and drops everything until the client closes (or the server stops).
  void AwaitHangUp() const;

 private:
  int descriptor_;
  int stop_;
};

// Serves the connections of a listening socket on a thread of its own, one at a time,
// until destroyed. Its owner declares it last, so that it stops before anything its
// handler uses is gone.
class ConnectionServer {
 public:
  // The handler gets each accepted connection (closed when it returns) and the stop
  // signal to build a ServerPeer with.
  using Handler = std::function<void(int connection, int stop)>;

  ConnectionServer() = default;
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;
  ~ConnectionServer();

  // Takes over the listening socket.
  void Start(int listener, Handler handler);

 private:
  int listener_ = -1;
  int stop_ = -1;
  std::thread thread_;
};

}  // namespace ovix::testing
