#include "iscsi/pdu.h"

namespace ovix::sim::iscsi {

Pdu Reply(std::uint8_t opcode, std::uint8_t flags, std::uint32_t task_tag) {
  Pdu pdu;
  pdu.header[0] = opcode;
  pdu.header[1] = flags;
  pdu.SetField(16, task_tag);
  return pdu;
}

Bytes Encode(const Pdu& pdu) {
  Bytes bytes(pdu.header.begin(), pdu.header.end());
  bytes[4] = static_cast<std::uint8_t>(pdu.extra_headers.size() / 4);
  std::uint32_t length = static_cast<std::uint32_t>(pdu.data.size());
  bytes[5] = static_cast<std::uint8_t>(length >> 16);
  bytes[6] = static_cast<std::uint8_t>(length >> 8);
  bytes[7] = static_cast<std::uint8_t>(length);
  Append(bytes, pdu.extra_headers);
  Append(bytes, pdu.data);
  bytes.resize(bytes.size() + Padded(pdu.data.size()) - pdu.data.size(), 0);
  return bytes;
}

std::optional<SegmentLengths> AnnouncedLengths(const std::array<std::uint8_t, kHeaderSize>& header) {
  std::size_t data = ReadBigEndian(header, 5, 3);
  if (data > kMaxDataSegment) return std::nullopt;
  return SegmentLengths{std::size_t{header[4]} * 4, data};
}

}  // namespace ovix::sim::iscsi
