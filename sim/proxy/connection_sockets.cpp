/*
 * Finds a server's accepted connections by walking the process's own descriptors and shuts down
 * those on one local port, or just the one from a given peer. ShutDownConnections tests a
 * duplicate of each descriptor and closes it afterwards. Shutdown acts on the socket behind the
 * duplicate, so the owner's descriptor sees it too.
 */
#include "proxy/connection_sockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace ovix::sim::proxy {
namespace {

// Nothing for families other than IPv4 and IPv6, so a Unix socket never matches. Ports come in
// network byte order, hence ntohs.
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
  // This also sorts out descriptors that are no sockets, such as files and pipes, for which the
  // query fails.
  if (query(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return EndpointOf(address);
}

bool IsListening(int socket) {
  int listening = 0;
  socklen_t length = sizeof listening;
  return getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}

// The list is finished before the caller duplicates anything, so its copies do not turn up in it.
// It does include the directory's own descriptor, closed again on return.
std::vector<int> OpenDescriptors() {
  std::vector<int> descriptors;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return descriptors;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] != '.') descriptors.push_back(std::atoi(entry->d_name));
  }
  closedir(directory);
  return descriptors;
}

bool IsConnectionToShut(int socket, int local_port, const std::optional<Peer>& peer) {
  const std::optional<Peer> local = Endpoint(socket, getsockname);
  // The listening socket has the same local port as the connections it accepted and must be
  // spared.
  if (!local || local->port != local_port || IsListening(socket)) return false;
  const std::optional<Peer> remote = Endpoint(socket, getpeername);
  return remote && (!peer || (remote->address == peer->address && remote->port == peer->port));
}

}  // namespace

void ShutDownConnections(int local_port, const std::optional<Peer>& peer) {
  for (int descriptor : OpenDescriptors()) {
    // A copy of our own: the owner may close the number meanwhile and another socket
    // take it, but the copy still is the socket that was checked.
    const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) continue;
    if (IsConnectionToShut(copy, local_port, peer)) shutdown(copy, SHUT_RDWR);
    close(copy);
  }
}

}  // namespace ovix::sim::proxy
