#include "iscsi/pdu_link.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "common/milliseconds_until.h"

namespace ovix::sim::iscsi {

std::optional<Pdu> PduLink::Receive() {
  std::optional<Clock::time_point> deadline;
  Pdu pdu;
  if (!ReceiveExactly(pdu.header.data(), pdu.header.size(), deadline)) return std::nullopt;
  std::optional<SegmentLengths> lengths = AnnouncedLengths(pdu.header);
  if (!lengths) return std::nullopt;
  pdu.extra_headers.resize(lengths->extra_headers);
  pdu.data.resize(Padded(lengths->data));
  if (!ReceiveExactly(pdu.extra_headers.data(), pdu.extra_headers.size(), deadline) ||
      !ReceiveExactly(pdu.data.data(), pdu.data.size(), deadline)) {
    return std::nullopt;
  }
  pdu.data.resize(lengths->data);
  return pdu;
}

bool PduLink::Send(const Pdu& pdu) {
  Bytes bytes = Encode(pdu);
  ByteView left(bytes);
  Clock::time_point deadline = Clock::now() + time_limit_;
  while (!left.empty()) {
    ssize_t sent = send(socket_.get(), left.data(), left.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      left = left.subspan(static_cast<std::size_t>(sent));
    } else if (!Wait(POLLOUT, deadline)) {
      return false;
    }
  }
  return true;
}

// The deadline starts with the PDU's first byte.
bool PduLink::ReceiveExactly(std::uint8_t* into, std::size_t size, std::optional<Clock::time_point>& deadline) {
  while (size > 0) {
    ssize_t received = recv(socket_.get(), into, size, MSG_DONTWAIT);
    if (received > 0) {
      if (!deadline) deadline = Clock::now() + time_limit_;
      into += received;
      size -= static_cast<std::size_t>(received);
    } else if (received == 0 || !Wait(POLLIN, deadline)) {
      return false;
    }
  }
  return true;
}

// After a call on the socket that did not go through: true when it is worth trying again.
bool PduLink::Wait(short events, std::optional<Clock::time_point> deadline) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  std::array<pollfd, 2> watched{{{socket_.get(), events, 0}, {stop_, POLLIN, 0}}};
  for (;;) {
    int timeout = deadline ? MillisecondsUntil(*deadline) : -1;
    if (timeout == 0) return false;
    int ready = poll(watched.data(), watched.size(), timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || watched[1].revents != 0) return false;
    if (watched[0].revents != 0) return true;
  }
}

}  // namespace ovix::sim::iscsi
