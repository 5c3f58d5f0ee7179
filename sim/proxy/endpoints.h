// The two ends of a TCP connection, as numeric addresses and ports.
#pragma once

#include <optional>
#include <string>

namespace ovix::sim::proxy {

struct Peer {
  std::string address;  // numeric, as httplib gives a request's remote address
  int port = 0;
};

std::optional<Peer> LocalEndpoint(int socket);
std::optional<Peer> RemoteEndpoint(int socket);

}  // namespace ovix::sim::proxy
