// The proxy's open connections: where each comes from and whether it is waiting on its
// client, so that a newcomer can take the place of one that only waits. Every local
// client comes from a loopback address, the library among them, so a limit per address
// alone would let a few idle clients shut the library out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "proxy/endpoints.h"

namespace ovix::sim::proxy {

struct ConnectionLimits {
  std::size_t connections = 64;
  std::size_t per_address = 32;
};

class ConnectionTable {
 public:
  using Id = std::uint64_t;

  explicit ConnectionTable(ConnectionLimits limits) : limits_(limits) {}

  // Takes in `socket` from `peer`. When the peer's address or the server holds its limit,
  // the connection that has waited longest on its client, of that address or of the
  // address holding most, is shut down and leaves the table; nothing when none waits.
  std::optional<Id> Admit(int socket, const Peer& peer);
  // Whether the connection waits on its client: for a request or the rest of its head,
  // or, while it is answered, for its body or for room to write. It is admitted waiting.
  void SetWaiting(Id id, bool waiting);
  // Before its socket is closed, so that no shutdown can reach a descriptor reused since.
  void Remove(Id id);
  // Shuts down, for reading and writing, the connection from `peer`. Its descriptor stays
  // open for its owner to close.
  void ShutDown(const Peer& peer);

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    int socket = -1;
    Peer peer;
    std::optional<Clock::time_point> waiting_since;
  };

  std::size_t CountFrom(const std::string& address) const;
  // The address with most connections.
  std::string Busiest() const;
  bool Displace(const std::string& address);

  ConnectionLimits limits_;
  std::mutex mutex_;
  std::map<Id, Entry> entries_;
  Id next_id_ = 0;
};

}  // namespace ovix::sim::proxy
