// The proxy and the token prove themselves to each other: the service's challenge that
// the token answers (internal authentication), and the token's challenge that the
// service answers (external authentication).
#include <optional>

#include "common/key_ids.h"
#include "crypto/sm4.h"
#include "proxy/message_handlers.h"
#include "proxy/service_records.h"
#include "token/token_state.h"

namespace ovix::sim::proxy {
namespace {

// The disk's open challenge, which a check uses up whatever its outcome.
std::optional<Bytes> TakeChallenge(Database& database, const std::string& disk) {
  Statement statement = database.Prepare("SELECT challenge FROM service_challenges WHERE disk = ?");
  statement.Bind(disk);
  if (!statement.Step()) return std::nullopt;
  Bytes challenge = statement.Blob(0);
  database.Run("DELETE FROM service_challenges WHERE disk = ?", disk);
  return challenge;
}

}  // namespace

// A disk has at most one open challenge: asking again overwrites the row, so only the latest
// challenge can still be answered.
Answer RequestInternalAuthentication(const MessageContext& context) {
  const Bytes challenge = RandomBytes(kBlockSize);
  context.store.Write([&](Database& database) {
    database.Run(
        "INSERT INTO service_challenges (disk, challenge) VALUES (?, ?) "
        "ON CONFLICT (disk) DO UPDATE SET challenge = excluded.challenge",
        context.disk, challenge);
  });
  return Result(Element::kRandomNumber, ToHex(challenge));
}

// Recomputes the token's answer instead of decrypting it: the stored challenge, encrypted under
// the disk's internal authentication key, has to equal the ciphertext in the request.
Answer InternalAuthentication(const MessageContext& context) {
  if (!AuthenticatesAnApplication(context)) return Refusal(kNotAnApplication);
  const Bytes random = BytesOf(context.request.Value(Element::kRandomNumber));
  const Bytes encrypted = BytesOf(context.request.Value(Element::kEncryptedRandom));
  const bool passed = context.store.Write(
      [&](Database& database) {
        std::optional<Bytes> challenge = TakeChallenge(database, context.disk);
        // The random number in the request is only compared. What gets encrypted is the stored
        // challenge, so a pair from an earlier exchange does not pass.
        if (!challenge || *challenge != random) return false;
        return Encrypt(token::LoadKey(database, context.disk, kInternalAuthenticationKey), *challenge) == encrypted;
      },
      kKeepAlways);
  // The callback returns false on a mismatch, yet the deletion in TakeChallenge has to stand, or
  // the same challenge could be tried again.
  return passed ? Result(Element::kInternalAuthenticationResult, "00") : Refusal(kInternalAuthenticationFailed);
}

// Answers the token's random number by encrypting it under one of two keys: type 0 takes
// kExternalAuthenticationKey0, type 1 the other, and 2 is refused. It only reads the store, so no
// challenge is recorded for this direction.
Answer ExternalAuthentication(const MessageContext& context) {
  if (!AuthenticatesAnApplication(context)) return Refusal(kNotAnApplication);
  const int key_type = NumberOf(context.request.Value(Element::kKeyType));
  if (key_type > 1) return Refusal(kWrongKeyType);
  const Key key = context.store.Read([&](Database& database) {
    return token::LoadKey(database, context.disk,
                          key_type == 0 ? kExternalAuthenticationKey0 : kExternalAuthenticationKey1);
  });
  return Result(Element::kEncryptedRandom, ToHex(Encrypt(key, BytesOf(context.request.Value(Element::kRandomNumber)))));
}

}  // namespace ovix::sim::proxy
