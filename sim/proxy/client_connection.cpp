/*
 * Carries one client's bytes with nonblocking socket calls that fall back to poll. ReceiveMore
 * gathers bytes in inbox_, where received() shows them without consuming them; read hands those
 * out before it turns to the socket. Waits go through WaitFor, which polls the stop descriptor
 * beside the socket and, during an answer, tells the connection table when the client is being
 * waited on.
 */
#include "proxy/client_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "common/milliseconds_until.h"

namespace ovix::sim::proxy {
namespace {

constexpr std::size_t kReceiveLength = 16384;

}  // namespace

ClientConnection::ClientConnection(Descriptor socket, Peer peer, int stop, ConnectionTable& table,
                                   ConnectionTable::Id id, std::chrono::milliseconds write_time_limit)
    : socket_(std::move(socket)),
      peer_(std::move(peer)),
      stop_(stop),
      table_(table),
      id_(id),
      write_time_limit_(write_time_limit) {}

// The body runs before the members are destroyed, so the table forgets the socket while its
// descriptor is still open.
ClientConnection::~ClientConnection() { table_.Remove(id_); }

bool ClientConnection::ReceiveMore(Clock::time_point deadline) {
  // Bytes already read are dropped here, which moves the rest: a view taken from received() does
  // not survive this call.
  inbox_.erase(0, inbox_begin_);
  inbox_begin_ = 0;
  std::array<char, kReceiveLength> buffer;
  const ssize_t received = Receive(buffer.data(), buffer.size(), deadline);
  if (received <= 0) return false;
  inbox_.append(buffer.data(), static_cast<std::size_t>(received));
  return true;
}

void ClientConnection::SetAnswering(bool answering) {
  answering_ = answering;
  table_.SetWaiting(id_, !answering);
}

void ClientConnection::SendIfRoom(std::string_view bytes) {
  send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool ClientConnection::is_readable() const { return inbox_begin_ < inbox_.size() || WaitFor(POLLIN, read_deadline_); }

bool ClientConnection::is_writable() const { return WaitFor(POLLOUT, Clock::now() + write_time_limit_); }

ssize_t ClientConnection::read(char* buffer, size_t size) {
  // Returns what is at hand rather than filling the buffer: with 10 bytes left and a size of 100
  // it gives 10 without waiting.
  if (inbox_begin_ < inbox_.size()) {
    const std::size_t count = std::min(size, inbox_.size() - inbox_begin_);
    std::memcpy(buffer, inbox_.data() + inbox_begin_, count);
    inbox_begin_ += count;
    return static_cast<ssize_t>(count);
  }
  return Receive(buffer, size, read_deadline_);
}

ssize_t ClientConnection::write(const char* bytes, size_t size) {
  // One deadline covers the whole write, so a client that takes a few bytes at a time cannot
  // stretch it.
  const Clock::time_point deadline = Clock::now() + write_time_limit_;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t sent = send(socket_.get(), bytes + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      written += static_cast<std::size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(POLLOUT, deadline)) {
      return -1;
    }
  }
  return static_cast<ssize_t>(size);
}

void ClientConnection::get_remote_ip_and_port(std::string& address, int& port) const {
  address = peer_.address;
  port = peer_.port;
}

void ClientConnection::get_local_ip_and_port(std::string& address, int& port) const {
  const Peer local = LocalEndpoint(socket_.get()).value_or(Peer{});
  address = local.address;
  port = local.port;
}

ssize_t ClientConnection::Receive(char* buffer, std::size_t size, Clock::time_point deadline) {
  for (;;) {
    // Tried before the deadline is looked at, so bytes already queued are returned even when it
    // has passed.
    const ssize_t received = recv(socket_.get(), buffer, size, MSG_DONTWAIT);
    if (received > 0) return received;
    if (received < 0 && errno == EINTR) continue;
    if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(POLLIN, deadline)) {
      failed_ = true;
      return received == 0 ? 0 : -1;
    }
  }
}

bool ClientConnection::WaitFor(short events, Clock::time_point deadline) const {
  std::array<pollfd, 2> watched{{{socket_.get(), events, 0}, {stop_, POLLIN, 0}}};
  // Outside an answer the table already counts the connection as waiting, and setting it again
  // would restart the time it has waited.
  if (answering_) table_.SetWaiting(id_, true);
  int ready = 0;
  do {
    ready = poll(watched.data(), watched.size(), MillisecondsUntil(deadline));
  } while (ready < 0 && errno == EINTR);
  if (answering_) table_.SetWaiting(id_, false);
  // The stop signal wins over a ready socket. An error or hang-up also counts as ready, and the
  // next recv or send reports it.
  return ready > 0 && watched[1].revents == 0 && watched[0].revents != 0;
}

}  // namespace ovix::sim::proxy
