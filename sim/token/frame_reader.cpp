/*
 * Cuts a stream of bytes into requests without taking a byte beyond the one being read. Feed
 * appends no more than is known to be missing, then Settle asks RequiredLength how far the frame
 * must reach now that more of its header is there. When that equals what has arrived, the request
 * is complete, and Feed takes nothing more until Take has parsed it and reset the reader.
 */
#include "token/frame_reader.h"

#include <algorithm>
#include <optional>

namespace ovix::sim::token {
namespace {

enum Opcode : std::uint8_t {
  kList = 0x01,
  kOpen = 0x02,
  kExchange = 0x03,
  kSetFault = 0x80,
  kClearFaults = 0x81,
};

// Opcode, identification length.
constexpr std::size_t kOpenHeader = 3;
// Opcode, direction, block length; the block and the data length follow.
constexpr std::size_t kExchangeHeader = 3;
// Opcode, kind, count, status, value, skip.
constexpr std::size_t kSetFaultLength = 16;

std::uint32_t ReadLittleEndian(ByteView bytes, std::size_t offset, std::size_t width) {
  std::uint32_t value = 0;
  // Goes from the last byte to the first, so 34 12 gives 0x1234. The bounds are the caller's
  // concern.
  for (std::size_t index = width; index-- > 0;) value = value << 8 | bytes[offset + index];
  return value;
}

std::size_t ExchangeDataLengthOffset(ByteView frame) { return kExchangeHeader + frame[2]; }

// How long the request must grow, as far as the bytes that have arrived tell; nothing
// once they break the protocol. The length never shrinks below what has arrived.
std::optional<std::size_t> RequiredLength(ByteView frame) {
  if (frame.empty()) return 1;
  switch (frame[0]) {
    case kList:
    case kClearFaults:
      return 1;
    case kSetFault:
      return kSetFaultLength;
    case kOpen: {
      if (frame.size() < kOpenHeader) return kOpenHeader;
      std::size_t length = ReadLittleEndian(frame, 1, 2);
      if (length > kMaxIdentificationLength) return std::nullopt;
      return kOpenHeader + length;
    }
    case kExchange: {
      if (frame.size() < kExchangeHeader) return kExchangeHeader;
      // Checked as soon as three bytes are in, before any of the block is gathered. ParseExchange
      // relies on it when it casts the direction.
      if (frame[1] > static_cast<std::uint8_t>(Direction::kFromToken) || frame[2] > kMaxBlockLength) {
        return std::nullopt;
      }
      std::size_t header = ExchangeDataLengthOffset(frame) + 4;
      if (frame.size() < header) return header;
      std::size_t length = ReadLittleEndian(frame, header - 4, 4);
      if (length > kMaxDataPhase) return std::nullopt;
      // On a read the length is only the size of the client's buffer, and no data follows. With a
      // 16-byte block a read is 3 + 16 + 4 = 23 bytes long, and a write of 512 bytes is 535.
      return static_cast<Direction>(frame[1]) == Direction::kToToken ? header + length : header;
    }
  }
  return std::nullopt;
}

ExchangeRequest ParseExchange(ByteView frame) {
  std::size_t length_offset = ExchangeDataLengthOffset(frame);
  ExchangeRequest request;
  request.direction = static_cast<Direction>(frame[1]);
  request.block.assign(frame.begin() + kExchangeHeader, frame.begin() + static_cast<std::ptrdiff_t>(length_offset));
  std::uint32_t length = ReadLittleEndian(frame, length_offset, 4);
  if (request.direction == Direction::kToToken) {
    request.data.assign(frame.begin() + static_cast<std::ptrdiff_t>(length_offset + 4), frame.end());
  } else {
    request.offered = length;
  }
  return request;
}

Request Parse(ByteView frame) {
  switch (frame[0]) {
    case kOpen:
      return OpenRequest{std::string(AsText(frame.subspan(kOpenHeader)))};
    case kExchange:
      return ParseExchange(frame);
    case kSetFault:
      return SetFaultRequest{frame[1], ReadLittleEndian(frame, 2, 4),
                             static_cast<std::uint16_t>(ReadLittleEndian(frame, 6, 2)), ReadLittleEndian(frame, 8, 4),
                             ReadLittleEndian(frame, 12, 4)};
    case kClearFaults:
      return ClearFaultsRequest{};
  }
  // Only kList comes this far, as RequiredLength breaks the stream on an unknown opcode.
  return ListRequest{};
}

}  // namespace

std::size_t FrameReader::Feed(ByteView bytes) {
  std::size_t taken = 0;
  while (progress_ == Progress::kReading && taken < bytes.size()) {
    // While reading, missing_ is at least 1, so every round takes something and the loop ends.
    std::size_t part = std::min(missing_, bytes.size() - taken);
    Append(frame_, bytes.subspan(taken, part));
    taken += part;
    Settle();
  }
  return taken;
}

void FrameReader::Settle() {
  std::optional<std::size_t> required = RequiredLength(frame_);
  if (!required) {
    progress_ = Progress::kBroken;
  } else if (*required == frame_.size()) {
    progress_ = Progress::kComplete;
  } else {
    missing_ = *required - frame_.size();
    frame_.reserve(*required);
  }
}

Request FrameReader::Take() {
  Request request = Parse(frame_);
  frame_.clear();
  // An empty frame lacks just its opcode, the same 1 that RequiredLength gives for it.
  missing_ = 1;
  progress_ = Progress::kReading;
  return request;
}

}  // namespace ovix::sim::token
