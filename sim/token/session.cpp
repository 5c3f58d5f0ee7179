/*
 * Runs one connection's command blocks and keeps its state between them. Exchange takes the
 * pending transfer out of transfer_, checks the block and passes the command to Run,
 * BeginLongWrite or a continuation. Only a path that leaves a transfer open stores it again, so an
 * error on the way drops it. RunHandler calls the handler inside a store read or write, and
 * Deliver shapes the reply and keeps a long read's data for ContinueRead.
 */
#include "token/session.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/crc16.h"

namespace ovix::sim::token {
namespace {

constexpr std::uint8_t kMarker = 0xFE;
constexpr std::size_t kBlockLength = 16;
constexpr std::size_t kFirstReservedByte = 3;
constexpr std::size_t kCheckByteIndex = 14;
constexpr std::size_t kP2Index = 15;

constexpr std::uint8_t kContinueRead = 31;
constexpr std::uint8_t kContinueWrite = 32;
constexpr std::uint8_t kWriteCommonData = 36;
constexpr std::uint8_t kFirstPart = 1;
constexpr std::uint8_t kLastPart = 0;
constexpr std::uint8_t kFirstContinuation = 2;
constexpr std::size_t kPartLength = 65536;
constexpr std::size_t kMaxLongWrite = std::size_t{32} << 20;

// Continuations belong to the transfer in progress, whichever command began it. Their
// P2 is the part number, which the session checks against the transfer.
constexpr CommandSpec kContinueReadSpec{
    kContinueRead, Direction::kFromToken, Transfer::kSingle, Access::kReads, false, 0, true, nullptr};
constexpr CommandSpec kContinueWriteSpec{
    kContinueWrite, Direction::kToToken, Transfer::kSingle, Access::kReads, false, 0, true, nullptr};

// A continuation's P2 is its sequence number (2 for the first) as an 8-bit value, with 0
// sent as 1: ..., 254, 255, 1, 1, 2, ... A write's last part carries 0 instead.
std::uint8_t PartNumber(std::uint32_t sequence) {
  auto low = static_cast<std::uint8_t>(sequence & 0xFF);
  return low == 0 ? 1 : low;
}

ExchangeResult StatusOnly(std::uint16_t status) { return ExchangeResult{status, {}}; }

// The first check to fail decides the status: direction, check byte, reserved bytes, then P2. The
// block is indexed freely because Exchange has already made sure of its 16 bytes.
std::uint16_t CheckBlock(const CommandSpec& spec, Direction direction, ByteView block, ByteView data) {
  if (spec.direction && *spec.direction != direction) return kWrongDirection;
  if (direction == Direction::kToToken) {
    if (block[kCheckByteIndex] != CheckByte(data)) return kCheckByteMismatch;
  } else if (block[kCheckByteIndex] != 0) {
    return kMalformedBlock;
  }
  for (std::size_t index = kFirstReservedByte; index < kCheckByteIndex; ++index) {
    // Bit n of used_block_bytes frees byte n: with bit 5 set, byte 5 may hold anything. Bytes 3 to
    // 13 whose bit is clear must be 0.
    if (block[index] != 0 && (spec.used_block_bytes >> index & 1) == 0) return kMalformedBlock;
  }
  std::uint8_t p2 = block[kP2Index];
  bool p2_allowed = spec.handler_checks_p2 || p2 == 0 || (spec.transfer == Transfer::kLongWrite && p2 == kFirstPart);
  return p2_allowed ? kDone : kWrongParameter;
}

Command ReadCommand(Direction direction, ByteView block, ByteView data, std::size_t offered) {
  Command command;
  command.code = block[1];
  command.p1 = block[2];
  command.p2 = block[kP2Index];
  std::copy(block.begin(), block.end(), command.block.begin());
  command.direction = direction;
  if (direction == Direction::kToToken) {
    command.data = data;
  } else {
    command.offered = offered;
  }
  return command;
}

}  // namespace

Session::Session(StateStore& store, std::string disk, CommandLookup lookup) : store_(store), lookup_(lookup) {
  state_.disk = std::move(disk);
}

ExchangeResult Session::Exchange(Direction direction, ByteView block, ByteView data, std::size_t offered) {
  // A transfer goes on only with its next part; whatever else arrives ends it.
  TransferInProgress transfer = std::exchange(transfer_, std::monostate{});
  if (block.size() != kBlockLength || block[0] != kMarker) return StatusOnly(kMalformedBlock);
  const CommandSpec* spec = Find(block[1]);
  if (spec == nullptr) return StatusOnly(kNoCommand);
  if (std::uint16_t status = CheckBlock(*spec, direction, block, data); status != kDone) return StatusOnly(status);
  Command command = ReadCommand(direction, block, data, offered);
  if (spec->code == kContinueWrite) return ContinueWrite(std::move(transfer), command);
  if (spec->code == kContinueRead) return ContinueRead(std::move(transfer), command);
  // A long write that fits in one exchange comes with P2 0 and goes straight to Run.
  if (spec->transfer == Transfer::kLongWrite && command.p2 == kFirstPart) return BeginLongWrite(*spec, command);
  return Run(*spec, command);
}

const CommandSpec* Session::Find(std::uint8_t code) const {
  // The continuations are found before the lookup is asked, so a command table cannot replace
  // them.
  if (code == kContinueRead) return &kContinueReadSpec;
  if (code == kContinueWrite) return &kContinueWriteSpec;
  return lookup_(code);
}

ExchangeResult Session::BeginLongWrite(const CommandSpec& spec, const Command& command) {
  if (command.data.size() != kPartLength) return StatusOnly(kWrongLength);
  // The PIN is asked for here because ContinueWrite goes to RunHandler directly, past the check in
  // Run.
  if (spec.needs_pin && !state_.pin_checked) return StatusOnly(kPinNotChecked);
  LongWrite write{&spec, command, {}, kFirstContinuation};
  write.first.data = {};
  // Address space only, until the parts fill it. Grown by doubling, the buffer copied what
  // had come at every step and took fresh pages each time: twice the cost of filling one.
  write.data.reserve(kMaxLongWrite);
  Append(write.data, command.data);
  transfer_ = std::move(write);
  return StatusOnly(spec.code == kWriteCommonData ? kDone : kFirstPartTaken);
}

ExchangeResult Session::ContinueWrite(TransferInProgress transfer, const Command& command) {
  LongWrite* write = std::get_if<LongWrite>(&transfer);
  if (write == nullptr) return StatusOnly(kNotAllowed);
  bool last = command.p2 == kLastPart;
  if (!last && command.p2 != PartNumber(write->next_part)) return StatusOnly(kWrongParameter);
  // Every part but the last must be full, and the last may be short but not empty. After a first
  // part of 65536 bytes, a write of 150000 goes on with 65536 and then 18928.
  if (last ? command.data.empty() : command.data.size() != kPartLength) return StatusOnly(kWrongLength);
  // The gathered data never exceeds kMaxLongWrite, so the subtraction cannot wrap. The limit also
  // keeps Append within the space reserved at the start.
  if (command.data.size() > kMaxLongWrite - write->data.size()) return StatusOnly(kNoRoom);
  Append(write->data, command.data);
  if (last) {
    // The handler gets the first part's command, with its block and P1, and the joined data. The
    // transfer is this function's own parameter, so the buffer lasts until the handler and Deliver
    // are done.
    write->first.data = write->data;
    return Deliver(RunHandler(*write->spec, write->first), write->first);
  }
  ++write->next_part;
  // The part's number comes back in the low byte: part 2 is answered with 0xD202.
  std::uint16_t taken = kContinuationTaken + command.p2;
  transfer_ = std::move(transfer);
  return StatusOnly(taken);
}

ExchangeResult Session::ContinueRead(TransferInProgress transfer, const Command& command) {
  LongRead* read = std::get_if<LongRead>(&transfer);
  if (read == nullptr) return StatusOnly(kNotAllowed);
  if (command.p2 != PartNumber(read->next_part)) return StatusOnly(kWrongParameter);
  std::size_t left = read->data.size() - read->served;
  // The transfer is not stored again here, so this answer comes once and a further continuation is
  // not allowed.
  if (left == 0) return StatusOnly(kNothingMoreToRead);
  auto begin = read->data.begin() + static_cast<std::ptrdiff_t>(read->served);
  std::size_t part = std::min(left, command.offered);
  Bytes reply(begin, begin + static_cast<std::ptrdiff_t>(part));
  read->served += part;
  ++read->next_part;
  transfer_ = std::move(transfer);
  return ExchangeResult{kDone, std::move(reply)};
}

ExchangeResult Session::Run(const CommandSpec& spec, const Command& command) {
  if (spec.needs_pin && !state_.pin_checked) return StatusOnly(kPinNotChecked);
  return Deliver(RunHandler(spec, command), command);
}

Answer Session::RunHandler(const CommandSpec& spec, const Command& command) {
  auto run = [&](Database& database) {
    TokenContext context{database, state_};
    return spec.handler(context, command);
  };
  if (spec.access == Access::kReads) {
    try {
      return store_.Read(run);
    } catch (const std::exception&) {
      return Answer::Refuse(kStorageFailed);
    }
  }
  // A command whose changes are not kept leaves the session as it found it too (no
  // pending result for an invoice that was rolled back), except that random bytes it
  // took stay used up.
  SessionState before = state_;
  auto restore = [&] {
    // Moved into the snapshot first, because the next line overwrites the whole state.
    before.last_random = std::move(state_.last_random);
    state_ = std::move(before);
  };
  try {
    // The commit and the restore below follow the same condition, so the database and the session
    // state are kept or undone together.
    Answer answer =
        store_.Write(run, [](const Answer& answer) { return answer.status == kDone || answer.commit_on_refusal; });
    if (answer.status != kDone && !answer.commit_on_refusal) restore();
    return answer;
  } catch (const std::exception&) {
    restore();
    return Answer::Refuse(kStorageFailed);
  }
}

ExchangeResult Session::Deliver(Answer answer, const Command& command) {
  if (answer.status != kDone || command.direction == Direction::kToToken) return StatusOnly(answer.status);
  std::size_t first = std::min(answer.data.size(), command.offered);
  if (!answer.long_read) {
    // An ordinary read is cut to what was offered, and the rest is gone.
    answer.data.resize(first);
    return ExchangeResult{kDone, std::move(answer.data)};
  }
  Bytes reply(answer.data.begin(), answer.data.begin() + static_cast<std::ptrdiff_t>(first));
  // Stored even when the first reply held everything. With 65536 offered, an answer of 100000
  // bytes goes out as 65536, then 34464 for part 2, and part 3 learns that nothing is left.
  transfer_ = LongRead{std::move(answer.data), first, kFirstContinuation};
  return ExchangeResult{kDone, std::move(reply)};
}

}  // namespace ovix::sim::token
