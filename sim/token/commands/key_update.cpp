/*
 * Replaces token keys, each new key arriving encrypted and authenticated under the key it
 * replaces. UpdateKeys first takes the session's challenge, then splits the data into pieces of
 * fixed length; the challenge goes into each piece's MAC, which ties the request to it. New keys
 * are gathered in memory and stored only after the last piece has passed, so one bad piece leaves
 * all keys unchanged.
 */
#include <openssl/crypto.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/key_ids.h"
#include "token/commands/device_commands.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

constexpr std::size_t kHeaderLength = 5;
constexpr std::size_t kPieceLength = kHeaderLength + kBlockSize + std::tuple_size_v<Mac>;
constexpr std::size_t kMostPieces = 9;

// 84 D4, the key identifier's four digits packed, 14.
std::optional<std::string> KeyIdOf(ByteView header) {
  // Header 84 D4 30 00 14 yields "3000"; digits that IsKeyId turns down make the header malformed.
  if (header[0] != 0x84 || header[1] != 0xD4 || header[4] != 0x14) return std::nullopt;
  std::string key_id = ToHex(header.subspan(2, 2));
  if (!IsKeyId(key_id)) return std::nullopt;
  return key_id;
}

struct NewKey {
  std::string key_id;
  Key key;
};

}  // namespace

Answer UpdateKeys(TokenContext& context, const Command& command) {
  if (command.p1 != 0) return Answer::Refuse(kWrongParameter);
  std::optional<Bytes> random = context.session.TakeChallenge();
  if (!random) return Answer::Refuse(kNoChallenge);
  ByteView data = command.data;
  if (data.empty() || data.size() % kPieceLength != 0 || data.size() > kMostPieces * kPieceLength) {
    return Answer::Refuse(kWrongLength);
  }
  // Every piece is checked under the keys in force before any of them changes.
  std::vector<NewKey> new_keys;
  for (std::size_t offset = 0; offset < data.size(); offset += kPieceLength) {
    ByteView piece = data.subspan(offset, kPieceLength);
    std::optional<std::string> key_id = KeyIdOf(piece.first(kHeaderLength));
    if (!key_id) return Answer::Refuse(kMalformedRecord);
    Key old_key = LoadKey(context.database, context.session.disk, *key_id);
    // The MAC covers the header, the encrypted block and the challenge, in that order; the piece
    // itself ends with the MAC.
    Bytes signed_part(piece.begin(), piece.begin() + kHeaderLength + kBlockSize);
    Append(signed_part, *random);
    Mac mac = ComputeMac(old_key, signed_part);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how
    // much of a MAC was right.
    if (CRYPTO_memcmp(mac.data(), piece.data() + kHeaderLength + kBlockSize, mac.size()) != 0) {
      return Answer::Refuse(kCheckFailed);
    }
    Bytes plain = Decrypt(old_key, piece.subspan(kHeaderLength, kBlockSize));
    NewKey& new_key = new_keys.emplace_back(NewKey{*key_id, {}});
    std::copy(plain.begin(), plain.end(), new_key.key.begin());
  }
  // If two pieces name the same key, both were checked under the old one and the later piece is
  // stored last.
  for (const NewKey& new_key : new_keys) StoreKey(context.database, context.session.disk, new_key.key_id, new_key.key);
  return Answer();
}

}  // namespace ovix::sim::token
