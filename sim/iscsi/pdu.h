// An iSCSI PDU: the 48-byte basic header segment, the additional headers and the data
// segment, without digests; and the fields of the header that every PDU shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace ovix::sim::iscsi {

constexpr std::size_t kHeaderSize = 48;
// What this target accepts in one data segment, and declares to the initiator.
constexpr std::uint32_t kMaxDataSegment = 65536;

enum Opcode : std::uint8_t {
  kNopOut = 0x00,
  kScsiCommand = 0x01,
  kTaskManagementRequest = 0x02,
  kLoginRequest = 0x03,
  kTextRequest = 0x04,
  kDataOut = 0x05,
  kLogoutRequest = 0x06,
  kNopIn = 0x20,
  kScsiResponse = 0x21,
  kTaskManagementResponse = 0x22,
  kLoginResponse = 0x23,
  kTextResponse = 0x24,
  kDataIn = 0x25,
  kLogoutResponse = 0x26,
  kReadyToTransfer = 0x31,
  kReject = 0x3F,
};

constexpr std::uint32_t kNoTag = 0xFFFFFFFF;

struct Pdu {
  std::array<std::uint8_t, kHeaderSize> header{};
  Bytes extra_headers;
  Bytes data;

  std::uint8_t opcode() const { return header[0] & 0x3F; }
  bool immediate() const { return (header[0] & 0x40) != 0; }
  bool final() const { return (header[1] & 0x80) != 0; }
  std::uint32_t Field(std::size_t offset) const {
    return static_cast<std::uint32_t>(ReadBigEndian(header, offset, 4));
  }
  void SetField(std::size_t offset, std::uint32_t value) {
    for (std::size_t index = 0; index < 4; ++index) header[offset + index] = static_cast<std::uint8_t>(value >> (24 - 8 * index));
  }
  std::uint32_t task_tag() const { return Field(16); }
};

// A PDU of `opcode` to send; the lengths are filled in by Encode.
Pdu Reply(std::uint8_t opcode, std::uint8_t flags, std::uint32_t task_tag);

// The PDU's bytes on the wire, its segments padded to four bytes.
Bytes Encode(const Pdu& pdu);

// The lengths a received header announces; nothing when they break this target's limits.
struct SegmentLengths {
  std::size_t extra_headers;
  std::size_t data;
};
std::optional<SegmentLengths> AnnouncedLengths(const std::array<std::uint8_t, kHeaderSize>& header);

// A segment's length on the wire.
constexpr std::size_t Padded(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

}  // namespace ovix::sim::iscsi
