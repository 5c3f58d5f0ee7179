// Data longer than one exchange travels as a first command followed by numbered
// continuation parts; the token tells by the number which part it holds.
#include <vector>

#include "device/ovix_device.h"
#include "frame/byte_parts.h"

namespace ovix {
namespace {

constexpr std::size_t kMaxContinuationReads = 10001;

// Continuation parts are numbered from 2 as an 8-bit value; 0 is reserved for the
// last part of a write, so a wrapped number goes out as 1.
std::uint8_t ContinuationNumber(std::size_t continuation_index) {
  auto number = static_cast<std::uint8_t>(continuation_index + 2);
  return number == 0 ? 1 : number;
}

bool FirstPartAccepted(Command code, std::uint32_t status) {
  if (code == Command::kWriteCommonData) return status == 0;
  return status == 0 || status == kStatusMorePartsExpected;
}

bool ContinuationAccepted(std::uint32_t status) {
  return status == 0 || (status & kStatusPartAccepted) == kStatusPartAccepted;
}

}  // namespace

std::uint32_t OvixDevice::LongWrite(Command code, std::uint8_t p1,
                                    std::span<const std::uint8_t> data) {
  if (data.size() <= kMaxDataPhase) return WriteCommand(code, p1, 0, data);

  std::uint32_t status = WriteCommand(code, p1, 1, data.first(kMaxDataPhase));
  if (!FirstPartAccepted(code, status)) return status;
  data = data.subspan(kMaxDataPhase);
  for (std::size_t index = 0; !data.empty(); ++index) {
    std::span<const std::uint8_t> part = data.first(std::min(data.size(), kMaxDataPhase));
    data = data.subspan(part.size());
    std::uint8_t number = data.empty() ? 0 : ContinuationNumber(index);
    status = WriteCommand(Command::kContinueWrite, 0, number, part);
    if (!ContinuationAccepted(status)) return status;
  }
  return 0;
}

std::uint32_t OvixDevice::LongRead(CommandBlock first, std::size_t max_length, const PartReceiver& receive) {
  std::vector<std::uint8_t> buffer(kMaxDataPhase);
  std::size_t received = 0;
  // Each part may fill only what the caller has left, so that a part that would pass it
  // is refused before it is traced or kept, and nothing more is asked for.
  if (std::uint32_t status = Transfer(first, buffer, received, DataTrace::kInClear, max_length); status != 0) {
    return status;
  }
  receive(std::span(buffer).first(received));
  std::size_t total = received;

  for (std::size_t index = 0; index < kMaxContinuationReads; ++index) {
    CommandBlock continuation(Command::kContinueRead, 0, ContinuationNumber(index));
    std::uint32_t status = Transfer(continuation, buffer, received, DataTrace::kInClear, max_length - total);
    if (status == kStatusReadComplete) break;
    if (status != 0) return status;
    if (received == 0) break;
    receive(std::span(buffer).first(received));
    total += received;
  }
  return 0;
}

std::uint32_t OvixDevice::LongRead(CommandBlock first, std::size_t max_length, std::string& hex) {
  ByteParts parts;
  std::uint32_t status = LongRead(first, max_length, parts.Receiver());
  hex = parts.HexText();
  return status;
}

}  // namespace ovix
