/*
 * Talks to a simulated token session and records each exchange as a socket frame. Write, Read and
 * LongRead split or join the data and check the status after each step, throwing on an unexpected
 * one. They all go through Exchange, which completes the command block, stores the frame and then
 * calls the session, so the frames stand in the order of the calls. The free functions build the
 * frames that are not exchanges and touch no session.
 */
#include "seeds/token_conversation.h"

#include <stdexcept>

#include "device/transport.h"

namespace ovix::fuzz {
namespace {

using sim::Bytes;
using sim::ByteView;
using sim::token::Direction;

constexpr std::uint8_t kListOpcode = 0x01;
constexpr std::uint8_t kOpenOpcode = 0x02;
constexpr std::uint8_t kExchangeOpcode = 0x03;
constexpr std::uint8_t kSetFaultOpcode = 0x80;
constexpr std::uint8_t kClearFaultsOpcode = 0x81;
constexpr std::uint8_t kRefuseFault = 1;
constexpr std::uint16_t kNoRoom = 0x6A84;
// As LIST names every token.
constexpr std::string_view kIdentificationPrefix = "ven_OVIXDV&prod_ZELNORIK&rev_1.00&sn_";

// Lowest byte first: 0x6A84 in two bytes gives 84 6A. The width must not exceed 8, the bytes of
// the value.
void AppendLittleEndian(Bytes& to, std::uint64_t value, std::size_t width) {
  for (std::size_t index = 0; index < width; ++index) to.push_back(static_cast<std::uint8_t>(value >> 8 * index));
}

// The block's length takes one byte and the data's four. When reading, those four carry the number
// of bytes offered instead, and no data follows.
Bytes ExchangeFrame(Direction direction, ByteView block, ByteView data, std::size_t offered) {
  Bytes frame{kExchangeOpcode, static_cast<std::uint8_t>(direction), static_cast<std::uint8_t>(block.size())};
  sim::Append(frame, block);
  AppendLittleEndian(frame, direction == Direction::kToToken ? data.size() : offered, 4);
  sim::Append(frame, data);
  return frame;
}

// The seeds' transfers stay far below the 254 parts after which the numbers wrap.
std::uint8_t ContinuationNumber(std::size_t index) { return static_cast<std::uint8_t>(index + 2); }

void RequireDone(std::uint16_t status, std::uint16_t expected = sim::token::kDone) {
  // The status appears in decimal: 6A84 reads as 27268.
  if (status != expected) throw std::runtime_error("the token answered " + std::to_string(status));
}

}  // namespace

Bytes ListFrame() { return {kListOpcode}; }

Bytes OpenFrame(std::string_view disk) {
  const std::string identification = std::string(kIdentificationPrefix).append(disk);
  Bytes frame{kOpenOpcode};
  AppendLittleEndian(frame, identification.size(), 2);
  sim::Append(frame, sim::AsBytes(identification));
  return frame;
}

// Skip 1 lets one exchange pass and count 1 refuses a single one after it. The frame is 80 01, 01
// 00 00 00, 84 6A, 00 00 00 00, 01 00 00 00.
Bytes SetFaultFrame() {
  Bytes frame{kSetFaultOpcode, kRefuseFault};
  AppendLittleEndian(frame, 1, 4);        // count
  AppendLittleEndian(frame, kNoRoom, 2);  // status
  AppendLittleEndian(frame, 0, 4);        // value
  AppendLittleEndian(frame, 1, 4);        // skip
  return frame;
}

Bytes ClearFaultsFrame() { return {kClearFaultsOpcode}; }

sim::token::ExchangeResult TokenConversation::Exchange(Direction direction, CommandBlock block, ByteView data,
                                                       std::size_t offered) {
  // The block is a copy, so the caller's stays as it was. The check byte must be set before the
  // frame is stored, so that frame and session get the same bytes.
  if (direction == Direction::kToToken) block.SetCheckByte(data);
  frames_.push_back(ExchangeFrame(direction, block.Bytes(), data, offered));
  return session_.Exchange(direction, block.Bytes(), data, offered);
}

// For data of two full phases and 10 bytes, the parts carry P2 = 1, 2 and 0. A long write keeps
// the block's code and P1 but replaces its P2.
void TokenConversation::Write(CommandBlock block, ByteView data) {
  if (data.size() <= kMaxDataPhase) {
    RequireDone(Exchange(Direction::kToToken, block, data, 0).status);
    return;
  }
  // A first part with P2 = 1, numbered continuations, and a last part with P2 = 0.
  const Command code = static_cast<Command>(block.Bytes()[1]);
  const std::uint8_t p1 = block.Bytes()[2];
  RequireDone(Exchange(Direction::kToToken, CommandBlock(code, p1, 1), data.first(kMaxDataPhase), 0).status,
              kStatusMorePartsExpected);
  data = data.subspan(kMaxDataPhase);
  for (std::size_t index = 0; !data.empty(); ++index) {
    const ByteView part = data.first(std::min(data.size(), kMaxDataPhase));
    data = data.subspan(part.size());
    // `data` has already moved past this part, so empty means that this is the last one, even when
    // it is a full phase long.
    const std::uint8_t number = data.empty() ? 0 : ContinuationNumber(index);
    const std::uint16_t status =
        Exchange(Direction::kToToken, CommandBlock(Command::kContinueWrite, 0, number), part, 0).status;
    RequireDone(status, data.empty() ? sim::token::kDone : kStatusPartAccepted + number);
  }
}

Bytes TokenConversation::Read(CommandBlock block, std::size_t offered) {
  sim::token::ExchangeResult result = Exchange(Direction::kFromToken, block, {}, offered);
  RequireDone(result.status);
  // A member of a local is not moved implicitly, so without std::move the data would be copied.
  return std::move(result.data);
}

// Only the token's read-complete status ends the loop, so even a short result takes two exchanges,
// the read and one continuation. The continuations are numbered from 2.
Bytes TokenConversation::LongRead(CommandBlock block) {
  Bytes reply = Read(block, kMaxDataPhase);
  for (std::size_t index = 0;; ++index) {
    sim::token::ExchangeResult part = Exchange(
        Direction::kFromToken, CommandBlock(Command::kContinueRead, 0, ContinuationNumber(index)), {}, kMaxDataPhase);
    if (part.status == kStatusReadComplete) return reply;
    RequireDone(part.status);
    sim::Append(reply, part.data);
  }
}

}  // namespace ovix::fuzz
