/*
 * Turns the kernel's socket addresses into Peer values. LocalEndpoint and RemoteEndpoint differ
 * only in the query they hand to Endpoint, which lets it fill a buffer large enough for either
 * address family and leaves the formatting to EndpointOf.
 */
#include "proxy/endpoints.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace ovix::sim::proxy {
namespace {

std::optional<Peer> EndpointOf(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& inet = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &inet.sin_addr, text, sizeof text);
    return Peer{text, ntohs(inet.sin_port)};
  }
  if (address.ss_family == AF_INET6) {
    const auto& inet6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &inet6.sin6_addr, text, sizeof text);
    return Peer{text, ntohs(inet6.sin6_port)};
  }
  return std::nullopt;
}

template <typename Query>
std::optional<Peer> Endpoint(int socket, Query query) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // Fails, for example, when getpeername is asked about a socket that is not connected; the caller
  // then gets nothing.
  if (query(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return EndpointOf(address);
}

}  // namespace

std::optional<Peer> LocalEndpoint(int socket) { return Endpoint(socket, getsockname); }

std::optional<Peer> RemoteEndpoint(int socket) { return Endpoint(socket, getpeername); }

}  // namespace ovix::sim::proxy
