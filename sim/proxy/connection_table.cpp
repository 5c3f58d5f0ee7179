/*
 * Keeps the open connections under one mutex and decides which makes way when a limit is reached.
 * Admit counts entries and calls Displace, which picks its victim by the times SetWaiting records.
 * CountFrom, Busiest and Displace take no lock themselves and need mutex_ held by the caller.
 */
#include "proxy/connection_table.h"

#include <sys/socket.h>

#include <algorithm>

namespace ovix::sim::proxy {

std::optional<ConnectionTable::Id> ConnectionTable::Admit(int socket, const Peer& peer) {
  std::lock_guard lock(mutex_);
  // With the default limits, a 33rd connection from one address must replace another of that
  // address. That leaves the total unchanged, so the overall limit is checked only otherwise;
  // there a 65th connection costs the busiest address one.
  if (CountFrom(peer.address) >= limits_.per_address) {
    if (!Displace(peer.address)) return std::nullopt;
  } else if (entries_.size() >= limits_.connections && !Displace(Busiest())) {
    return std::nullopt;
  }
  // Ids count up and are not handed out again, so a late SetWaiting or Remove for a displaced
  // connection finds nothing instead of hitting a newcomer.
  const Id id = next_id_++;
  entries_.emplace(id, Entry{socket, peer, Clock::now()});
  return id;
}

void ConnectionTable::SetWaiting(Id id, bool waiting) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  found->second.waiting_since = waiting ? std::optional(Clock::now()) : std::nullopt;
}

void ConnectionTable::Remove(Id id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

void ConnectionTable::ShutDown(const Peer& peer) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : entries_) {
    if (entry.peer.address == peer.address && entry.peer.port == peer.port) shutdown(entry.socket, SHUT_RDWR);
  }
}

std::size_t ConnectionTable::CountFrom(const std::string& address) const {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&address](const auto& item) {
    return item.second.peer.address == address;
  }));
}

std::string ConnectionTable::Busiest() const {
  std::map<std::string, std::size_t> counts;
  for (const auto& [id, entry] : entries_) ++counts[entry.peer.address];
  const auto busiest = std::max_element(counts.begin(), counts.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
  return busiest == counts.end() ? std::string() : busiest->first;
}

// A shut-down connection ends at its next wait; it leaves the table at once, so that it
// no longer counts.
bool ConnectionTable::Displace(const std::string& address) {
  auto longest = entries_.end();
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    const std::optional<Clock::time_point>& since = entry->second.waiting_since;
    // Connections being answered have no waiting time and are passed over.
    if (entry->second.peer.address != address || !since) continue;
    if (longest == entries_.end() || *since < *longest->second.waiting_since) longest = entry;
  }
  if (longest == entries_.end()) return false;
  shutdown(longest->second.socket, SHUT_RDWR);
  entries_.erase(longest);
  return true;
}

}  // namespace ovix::sim::proxy
