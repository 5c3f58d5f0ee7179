// The server's accepted connections, found among the process's descriptors. httplib
// neither drops a connection without writing a reply nor ends idle keep-alive
// connections when it stops, and it does not hand out their sockets.
#pragma once

#include <optional>
#include <string>

namespace ovix::sim::proxy {

struct Peer {
  std::string address;  // numeric, as httplib gives a request's remote address
  int port = 0;
};

// Shuts down, for reading and writing, every connection accepted on `local_port`, or
// only the one from `peer`. Its descriptors stay open for their owner to close.
void ShutDownConnections(int local_port, const std::optional<Peer>& peer = std::nullopt);

}  // namespace ovix::sim::proxy
