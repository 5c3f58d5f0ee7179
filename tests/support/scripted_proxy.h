// The tax service's proxy on loopback, answering from a script, so that the HTTP
// exchange and the messages on it can be shown every kind of reply without ovix-sim.
// A request ends with the end marker, as every message the library sends does. One
// connection is served at a time: the client closes one before it opens the next.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/server_peer.h"

namespace ovix::testing {

// The proxy's answer to one request.
struct ProxyReply {
  // What the proxy does with the connection once the pieces are out.
  enum class Then {
    kListen,      // serves the next request on it
    kHangUp,      // closes it
    kFallSilent,  // keeps it open and ignores everything until the client closes it
  };

  std::vector<std::string> pieces;      // sent in order; none: the request goes unanswered
  std::chrono::milliseconds pause{0};   // between two pieces, so that each arrives alone
  Then then = Then::kListen;
};

// "HTTP/1.1 <status>", the proxy's content type, the empty line, then `xml` and the
// end marker.
std::string HttpReply(std::string_view xml, std::string_view status = "200 OK");
// `text` cut into `count` pieces of (nearly) equal length.
std::vector<std::string> Pieces(std::string_view text, std::size_t count);

// HttpReply(xml) in one piece; the connection stays open for the next request.
ProxyReply NormalReply(std::string_view xml);
// Leaves the request unanswered and then does `then`.
ProxyReply NoAnswer(ProxyReply::Then then);

// What follows the head of a request.
std::string_view BodyOf(std::string_view request);

class ScriptedProxy {
 public:
  // Listens on a free loopback port and serves until destroyed. A request beyond the
  // script fails the test and is answered by hanging up, so that the client's call
  // ends at once.
  ScriptedProxy();
  ScriptedProxy(const ScriptedProxy&) = delete;
  ScriptedProxy& operator=(const ScriptedProxy&) = delete;

  int port() const { return port_; }

  void Expect(ProxyReply reply);
  // Every request in full, head and body, in arrival order; each is recorded before it
  // is answered.
  std::vector<std::string> requests() const;
  int connection_count() const;

 private:
  void Converse(int connection, int stop);
  ProxyReply TakeReply();
  void Record(std::string request);
  void CountConnection();

  int port_ = 0;
  mutable std::mutex lock_;
  std::deque<ProxyReply> script_;
  std::vector<std::string> requests_;
  int connection_count_ = 0;
  ConnectionServer server_;
};

}  // namespace ovix::testing
