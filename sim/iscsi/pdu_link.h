// One initiator connection's socket as a stream of PDUs, watched together with the
// server's stop signal so that no wait outlasts the server.
#pragma once

#include <chrono>
#include <optional>

#include "common/descriptor.h"
#include "iscsi/pdu.h"

namespace ovix::sim::iscsi {

class PduLink {
 public:
  PduLink(Descriptor socket, int stop, std::chrono::milliseconds time_limit)
      : socket_(std::move(socket)), stop_(stop), time_limit_(time_limit) {}

  // The next PDU; nothing when the peer has gone, the server stops, a PDU once begun takes
  // longer than the time limit, or its header announces more than this target accepts.
  // An idle connection waits as long as it likes.
  std::optional<Pdu> Receive();
  // False when the PDU could not leave within the time limit.
  bool Send(const Pdu& pdu);

 private:
  using Clock = std::chrono::steady_clock;

  bool ReceiveExactly(std::uint8_t* into, std::size_t size, std::optional<Clock::time_point>& deadline);

  Descriptor socket_;
  int stop_;
  std::chrono::milliseconds time_limit_;
};

}  // namespace ovix::sim::iscsi
