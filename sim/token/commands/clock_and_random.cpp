#include <functional>
#include <numeric>
#include <optional>

#include "common/key_ids.h"
#include "common/packed_decimal.h"
#include "token/commands/carried_commands.h"
#include "token/commands/device_commands.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

constexpr std::size_t kClockRecordLength = 7;

// The clock record and its XOR byte, then padding, in one block.
Answer SetClockFromCryptogram(TokenContext& context, const Key& key, ByteView cryptogram) {
  if (cryptogram.size() != kBlockSize) return Answer::Refuse(kWrongLength);
  Bytes opened = Decrypt(key, cryptogram);
  ByteView record = ByteView(opened).first(kClockRecordLength);
  std::uint8_t check = std::accumulate(record.begin(), record.end(), std::uint8_t{0}, std::bit_xor<std::uint8_t>());
  if (opened[kClockRecordLength] != check || !IsPadding(ByteView(opened).subspan(kClockRecordLength + 1))) {
    return Answer::Refuse(kCheckFailed);
  }
  std::optional<std::int64_t> seconds = ParseClockRecord(record);
  if (!seconds) return Answer::Refuse(kMalformedRecord);
  SetTokenClock(context.database, context.session.disk, *seconds);
  return Answer();
}

Key ClockKey(TokenContext& context) { return LoadKey(context.database, context.session.disk, kClockKey); }

}  // namespace

Answer IssueRandom(TokenContext& context, const Command& command) {
  Bytes random = RandomBytes(command.p1);
  context.session.last_random = random;
  return Answer::Reply(std::move(random));
}

Answer ReadClock(TokenContext& context, const Command& command) {
  if (command.p1 != 0) return Answer::Refuse(kWrongParameter);
  return Answer::Reply(ClockRecord(TokenClock(context.database, context.session.disk)));
}

Answer SetClock(TokenContext& context, const Command& command) {
  if (command.p1 != 0) return Answer::Refuse(kWrongParameter);
  std::optional<Bytes> random = context.session.TakeChallenge();
  if (!random) return Answer::Refuse(kNoChallenge);
  return SetClockFromCryptogram(context, Diversify(ClockKey(context), *random), command.data);
}

Answer SetClockByPackage(TokenContext& context, const Command& carried) {
  return SetClockFromCryptogram(context, ClockKey(context), carried.data);
}

}  // namespace ovix::sim::token
