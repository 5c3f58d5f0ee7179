/*
 * Moves whole PDUs over a socket without blocking in recv. Receive reads the fixed header first,
 * sizes the two variable parts from the lengths it announces, then fills them; ReceiveExactly
 * carries one deadline through all three reads. Send encodes the PDU and gives it a time limit of
 * its own.
 */
#include "iscsi/pdu_link.h"

#include <poll.h>
#include <sys/socket.h>


#include "common/stoppable_socket.h"

namespace ovix::sim::iscsi {

std::optional<Pdu> PduLink::Receive() {
  std::optional<Clock::time_point> deadline;
  Pdu pdu;
  if (!ReceiveExactly(pdu.header.data(), pdu.header.size(), deadline)) return std::nullopt;
  std::optional<SegmentLengths> lengths = AnnouncedLengths(pdu.header);
  if (!lengths) return std::nullopt;
  pdu.extra_headers.resize(lengths->extra_headers);
  // Padding is read off the socket along with the data, or the next header would start inside it.
  // The later resize drops it from the PDU.
  pdu.data.resize(Padded(lengths->data));
  if (!ReceiveExactly(pdu.extra_headers.data(), pdu.extra_headers.size(), deadline) ||
      !ReceiveExactly(pdu.data.data(), pdu.data.size(), deadline)) {
    return std::nullopt;
  }
  pdu.data.resize(lengths->data);
  return pdu;
}

bool PduLink::Send(const Pdu& pdu) {
  return SendAll(socket_.get(), stop_, Encode(pdu), Clock::now() + time_limit_);
}

// The deadline starts with the PDU's first byte.
bool PduLink::ReceiveExactly(std::uint8_t* into, std::size_t size, std::optional<Clock::time_point>& deadline) {
  while (size > 0) {
    ssize_t received = recv(socket_.get(), into, size, MSG_DONTWAIT);
    if (received > 0) {
      if (!deadline) deadline = Clock::now() + time_limit_;
      into += received;
      size -= static_cast<std::size_t>(received);
    } else if (received == 0 || !ReadyAgain(socket_.get(), stop_, POLLIN, deadline)) {
      return false;
    }
  }
  return true;
}

}  // namespace ovix::sim::iscsi
