// One client's connection, read and written by the server and, for each request, by
// httplib. Every wait on the client has a deadline and ends when the server stops.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <string_view>

#include "proxy/connection_table.h"
#include "common/descriptor.h"

namespace ovix::sim::proxy {

class ClientConnection final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  // `stop` becomes readable when the server stops. `table` learns when the connection
  // waits on its client.
  ClientConnection(Descriptor socket, Peer peer, int stop, ConnectionTable& table, ConnectionTable::Id id,
                   std::chrono::milliseconds write_time_limit);
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;
  ~ClientConnection() override;

  // What has arrived and is not yet read.
  std::string_view received() const { return std::string_view(inbox_).substr(inbox_begin_); }
  // More bytes into received(); false when the client has gone, `deadline` passed first
  // or the server stops.
  bool ReceiveMore(Clock::time_point deadline);
  // Reads from here on, httplib's, take what has arrived and then wait until `deadline`.
  void SetReadDeadline(Clock::time_point deadline) { read_deadline_ = deadline; }
  // Whether a read has failed: the client went or was too slow, or the server stops.
  bool failed() const { return failed_; }
  // Between a complete head and the end of its reply the connection is taken to wait on
  // its client only while a read or write waits.
  void SetAnswering(bool answering);
  // A reply the server gives up on at once if it does not fit.
  void SendIfRoom(std::string_view bytes);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* buffer, size_t size) override;
  ssize_t write(const char* bytes, size_t size) override;
  void get_remote_ip_and_port(std::string& address, int& port) const override;
  void get_local_ip_and_port(std::string& address, int& port) const override;
  socket_t socket() const override { return socket_.get(); }

 private:
  // What arrives on the socket, at most `size` bytes: 0 when the client has closed, -1
  // on failure, past `deadline` or when the server stops.
  ssize_t Receive(char* buffer, std::size_t size, Clock::time_point deadline);
  // True when the socket is ready for `events`; false past `deadline`, when the server
  // stops or the socket fails.
  bool WaitFor(short events, Clock::time_point deadline) const;

  Descriptor socket_;
  Peer peer_;
  int stop_;
  ConnectionTable& table_;
  ConnectionTable::Id id_;
  std::chrono::milliseconds write_time_limit_;
  std::string inbox_;
  std::size_t inbox_begin_ = 0;
  Clock::time_point read_deadline_;
  bool failed_ = false;
  bool answering_ = false;
};

}  // namespace ovix::sim::proxy
