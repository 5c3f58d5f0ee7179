/*
 * Checks, changes and unlocks the token's PIN, which is kept as a salted hash beside a count of
 * tries left. CheckPin and ChangePin both go through VerifyPin, which lowers the count on a wrong
 * PIN, restores it on a right one and records the outcome in the session. At zero VerifyPin
 * refuses without looking at the PIN, until UnlockPin restores the count.
 */
#include <algorithm>
#include <optional>
#include <string>

#include "common/key_ids.h"
#include "crypto/pin_hash.h"
#include "token/commands/carried_commands.h"
#include "token/commands/device_commands.h"
#include "token/token_state.h"
#include "world/provisioning.h"

namespace ovix::sim::token {
namespace {

constexpr std::size_t kPinFieldLength = 8;

// The PIN a field holds: 1 to 8 printable characters, then only zero bytes.
std::optional<std::string> PinOfField(ByteView field) {
  // Without a zero byte the PIN fills the field, and the check for zeros passes on an empty range.
  // 31 32 33 34 00 00 00 00 holds "1234"; a field starting 31 00 32 is refused for the byte after
  // the zero.
  auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  // A space, 0x20, does not count as printable here.
  bool printable = std::all_of(field.begin(), end, [](std::uint8_t byte) { return byte > 0x20 && byte < 0x7F; });
  bool zero_after = std::all_of(end, field.end(), [](std::uint8_t byte) { return byte == 0; });
  if (end == field.begin() || !printable || !zero_after) return std::nullopt;
  return std::string(field.begin(), end);
}

bool FieldHoldsPin(Database& database, const std::string& disk, ByteView field) {
  std::optional<std::string> pin = PinOfField(field);
  if (!pin) return false;
  Statement statement = database.Prepare("SELECT pin_hash, pin_salt FROM tokens WHERE disk = ?");
  statement.Bind(disk);
  // Column 0 is the hash and column 1 the salt, while PinMatches takes the salt first.
  return statement.Step() && PinMatches(*pin, statement.Blob(1), statement.Blob(0));
}

void SetPinRetries(Database& database, const std::string& disk, int retries) {
  database.Run("UPDATE tokens SET pin_retries_left = ? WHERE disk = ?", retries, disk);
}

// Code 3's check, which code 4 makes of the old PIN as well.
Answer VerifyPin(TokenContext& context, ByteView field) {
  const std::string& disk = context.session.disk;
  int retries = PinRetriesLeft(context.database, disk);
  if (retries == 0) return Answer::Refuse(kPinBlocked);
  context.session.pin_checked = FieldHoldsPin(context.database, disk, field);
  if (context.session.pin_checked) {
    SetPinRetries(context.database, disk, kPinTries);
    return Answer();
  }
  SetPinRetries(context.database, disk, retries - 1);
  // The status carries the tries left: with 3 before, 2 is stored and kWrongPin + 2 answered. With
  // 1 before, 0 is stored and the next attempt gets kPinBlocked.
  Answer answer = Answer::Refuse(static_cast<std::uint16_t>(kWrongPin + retries - 1));
  // Unlike the other refusals here, this one has a change to keep: the lowered count.
  answer.commit_on_refusal = true;
  return answer;
}

}  // namespace

int PinRetriesLeft(Database& database, const std::string& disk) {
  Statement statement = database.Prepare("SELECT pin_retries_left FROM tokens WHERE disk = ?");
  statement.Bind(disk);
  if (!statement.Step()) throw StateError("no token " + disk);
  return static_cast<int>(statement.Integer(0));
}

Answer CheckPin(TokenContext& context, const Command& command) {
  if (command.p1 != 0) return Answer::Refuse(kWrongParameter);
  if (command.data.size() != kPinFieldLength) return Answer::Refuse(kWrongLength);
  return VerifyPin(context, command.data);
}

Answer ChangePin(TokenContext& context, const Command& command) {
  if (command.p1 != 0) return Answer::Refuse(kWrongParameter);
  if (command.data.size() != 2 * kPinFieldLength) return Answer::Refuse(kWrongLength);
  // A request that could not be carried out costs no try.
  std::optional<std::string> new_pin = PinOfField(command.data.subspan(kPinFieldLength));
  if (!new_pin) return Answer::Refuse(kMalformedRecord);
  // A wrong old PIN costs a try just as in CheckPin, and a right one also marks the PIN as checked
  // in the session.
  Answer answer = VerifyPin(context, command.data.first(kPinFieldLength));
  if (answer.status != kDone) return answer;
  Bytes salt = NewPinSalt();
  context.database.Run("UPDATE tokens SET pin_hash = ?, pin_salt = ? WHERE disk = ?", HashPin(*new_pin, salt), salt,
                       context.session.disk);
  return answer;
}

Answer UnlockPin(TokenContext& context, const Command& carried) {
  if (carried.data.size() != kBlockSize) return Answer::Refuse(kWrongLength);
  const std::string& disk = context.session.disk;
  Bytes opened = Decrypt(LoadKey(context.database, disk, kUnlockKey), carried.data);
  Bytes identity = Identity(disk);
  // The opened block must be this token's identity followed by padding, so a block made for
  // another identity does not unlock it.
  if (!std::equal(identity.begin(), identity.end(), opened.begin()) ||
      !IsPadding(ByteView(opened).subspan(identity.size()))) {
    return Answer::Refuse(kCheckFailed);
  }
  // Only the count is restored; the PIN and the session's checked mark stay as they were.
  SetPinRetries(context.database, disk, kPinTries);
  return Answer();
}

}  // namespace ovix::sim::token
