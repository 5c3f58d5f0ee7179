// Authentication both ways, the key update and its all-or-nothing rule, and the token's
// own encryption with the pending result it leaves.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/device_commands_fixture.h"

namespace ovix::sim::token {
namespace {

using AuthenticationTest = DeviceCommandsTest;

// The answer is the last challenge encrypted under the key that p1 picks: 0 takes
// kExternalAuthenticationKey0, 1 takes kExternalAuthenticationKey1. Each attempt draws its own
// challenge.
TEST_F(AuthenticationTest, TheProxyProvesItHoldsTheKeyOfTheType) {
  for (auto [key_type, key_id] : {std::pair{0, kExternalAuthenticationKey0}, {1, kExternalAuthenticationKey1}}) {
    Bytes answer = Encrypt(KnownKey(key_id), Challenge());
    EXPECT_EQ(Write(AuthenticateProxy, 9, static_cast<std::uint8_t>(key_type), answer).status, kDone);
    EXPECT_TRUE(session_.externally_authenticated);
  }
  // The challenge is fresh and the length right, so only the key is wrong: p1 says 0 while the
  // answer is made with the key of type 1. The loop has left the session authenticated, which
  // gives the next check a pass to see ended.
  EXPECT_EQ(Write(AuthenticateProxy, 9, 0, Encrypt(KnownKey(kExternalAuthenticationKey1), Challenge())).status,
            kAuthenticationFailed);
  EXPECT_FALSE(session_.externally_authenticated) << "a failed attempt ends the earlier pass";
}

TEST_F(AuthenticationTest, RefusesMalformedAttempts) {
  Bytes random = Challenge();
  EXPECT_EQ(Write(AuthenticateProxy, 9, 2, Encrypt(KnownKey(kExternalAuthenticationKey0), random)).status,
            kWrongParameter);
  EXPECT_EQ(Write(AuthenticateProxy, 9, 0, Bytes(15, 0)).status, kWrongLength);
  // This is the right answer to the challenge drawn at the top, yet it comes too late: the refused
  // attempts before it have used up the random. A new Challenge() here would turn the refusal into
  // a pass.
  EXPECT_EQ(Write(AuthenticateProxy, 9, 0, Encrypt(KnownKey(kExternalAuthenticationKey0), random)).status,
            kNoChallenge);
  EXPECT_FALSE(session_.externally_authenticated);
}

TEST_F(AuthenticationTest, TheTokenAnswersAChallengeAsItsPendingResult) {
  Bytes challenge(16, 0x5C);
  ASSERT_EQ(Write(AuthenticateToken, 10, 0, challenge).status, kDone);
  // With p2 0 the read is refused but the result stays pending, as the read with p2 1 just below
  // still gets it. That second read is the one that takes the result away.
  EXPECT_EQ(Read(ReadPendingResult, 14, 0, 0).status, kNotAllowed) << "a long read's result";
  Answer answer = Read(ReadPendingResult, 14, 0, 1);
  ASSERT_EQ(answer.status, kDone);
  EXPECT_TRUE(answer.long_read);
  EXPECT_EQ(answer.data, Encrypt(KnownKey(kInternalAuthenticationKey), challenge));
  EXPECT_EQ(Read(ReadPendingResult, 14, 0, 1).status, kNotAllowed) << "read once";
  EXPECT_EQ(Write(AuthenticateToken, 10, 0, Bytes(17, 0)).status, kWrongLength);
  EXPECT_EQ(Write(AuthenticateToken, 10, 1, challenge).status, kWrongParameter);
}

class KeyUpdateTest : public DeviceCommandsTest {
 protected:
  // One piece as the proxy's key update makes it: header, new key under the old, MAC.
  static Bytes Piece(const std::string& key_id, const Key& old_key, const Key& new_key, ByteView random) {
    // Five header bytes: 84 D4, the two bytes of the key identifier, and 0x14, which is 20, the
    // sixteen bytes of encrypted key and four of MAC that follow. A whole piece is 5 + 16 + 4 = 25
    // bytes.
    Bytes piece = *FromHex("84D4" + key_id + "14");
    Append(piece, Encrypt(old_key, new_key));
    // The MAC covers header, encrypted key and random, but the random is not sent. It is therefore
    // appended to a copy, and the piece itself gets only the MAC.
    Bytes signed_part = piece;
    Append(signed_part, random);
    Append(piece, ComputeMac(old_key, signed_part));
    return piece;
  }
  // All sixteen bytes are alike, which no KnownKey is, so a stored key equal to one of these can
  // only have come from the update.
  static Key NewKey(std::uint8_t seed) {
    Key key;
    key.fill(seed);
    return key;
  }
};

TEST_F(KeyUpdateTest, InstallsEveryPieceOnce) {
  const std::vector<std::string> key_ids = {"3000", "3002", "3003"};
  Bytes random = Challenge();
  Bytes data;
  for (std::size_t index = 0; index < key_ids.size(); ++index) {
    // All pieces of one command are signed over the same random. The seeds 1, 2 and 3 differ so
    // that a key stored under the wrong identifier would show.
    Append(data, Piece(key_ids[index], KnownKey(key_ids[index]), NewKey(static_cast<std::uint8_t>(index + 1)), random));
  }
  ASSERT_EQ(Write(UpdateKeys, 11, 0, data).status, kDone);
  for (std::size_t index = 0; index < key_ids.size(); ++index) {
    EXPECT_EQ(StoredKey(key_ids[index]), NewKey(static_cast<std::uint8_t>(index + 1))) << key_ids[index];
  }
  EXPECT_EQ(StoredKey(kProcessKey), KnownKey(kProcessKey));
  // The old keys no longer fit these pieces either, but the answer is about the missing random and
  // not a failed check.
  EXPECT_EQ(Write(UpdateKeys, 11, 0, data).status, kNoChallenge) << "the same random a second time";
}

// Nine pieces make 9 * 25 = 225 bytes, the longest update that is taken; ten pieces are refused
// for their length in a later test.
TEST_F(KeyUpdateTest, TakesAllNineKeysInOneCommand) {
  Bytes random = Challenge();
  Bytes data;
  for (std::string_view key_id : kKeyIds) Append(data, Piece(std::string(key_id), KnownKey(key_id), NewKey(7), random));
  ASSERT_EQ(Write(UpdateKeys, 11, 0, data).status, kDone);
  for (std::string_view key_id : kKeyIds) EXPECT_EQ(StoredKey(key_id), NewKey(7)) << key_id;
}

// The two pieces before the damaged one are good, so installing each piece as soon as it checked
// would be wrong. The fixture also drops the transaction of a refused command, so the stored keys
// show the joint effect of handler and rollback.
TEST_F(KeyUpdateTest, ChangesNothingUnlessEveryPieceChecks) {
  struct Case {
    const char* what;
    std::size_t damaged_byte;  // in the last of three pieces
    std::uint16_t status;
  };
  // Offsets within a piece: 0 to 4 are the header, 5 to 20 the encrypted key, 21 to 24 the MAC.
  // Damage at 2 turns 3001 into 3101, which is refused as malformed, before any talk of a failed
  // check.
  for (const Case& damage : {Case{"MAC", 24, kCheckFailed}, Case{"ciphertext", 10, kCheckFailed},
                             Case{"header", 0, kMalformedRecord}, Case{"key identifier", 2, kMalformedRecord}}) {
    Bytes random = Challenge();
    Bytes data;
    for (const char* key_id : {"3900", "1300", "3001"}) Append(data, Piece(key_id, KnownKey(key_id), NewKey(9), random));
    // Skips two whole pieces: for the MAC case 50 + 24 = 74, the last of the 75 bytes.
    data[2 * 25 + damage.damaged_byte] ^= 0x01;
    EXPECT_EQ(Write(UpdateKeys, 11, 0, data).status, damage.status) << damage.what;
    for (const char* key_id : {"3900", "1300", "3001"}) EXPECT_EQ(StoredKey(key_id), KnownKey(key_id)) << damage.what;
  }
}

TEST_F(KeyUpdateTest, NeedsTheOldKeyAndTheLastRandom) {
  Bytes random = Challenge();
  EXPECT_EQ(Write(UpdateKeys, 11, 0, Piece("3000", KnownKey("3001"), NewKey(1), random)).status, kCheckFailed);
  // The first attempt used up its random. Without a new one the next attempt would be refused with
  // kNoChallenge and say nothing about the MAC.
  random = Challenge();
  Bytes stale(16, 0);
  EXPECT_EQ(Write(UpdateKeys, 11, 0, Piece("3000", KnownKey("3000"), NewKey(1), stale)).status, kCheckFailed);
  EXPECT_EQ(StoredKey("3000"), KnownKey("3000"));
}

// 0 is no piece, 24 and 26 lie on either side of one, and 250 is ten whole pieces. A challenge is
// drawn before each attempt so that the length alone is at fault.
TEST_F(KeyUpdateTest, TakesOneToNinePiecesOfTwentyFiveBytes) {
  for (std::size_t length : {0, 24, 26, 250}) {
    Challenge();
    EXPECT_EQ(Write(UpdateKeys, 11, 0, Bytes(length, 0x84)).status, kWrongLength) << length;
  }
}

using TokenEncryptionTest = DeviceCommandsTest;

TEST_F(TokenEncryptionTest, EncryptsAndDecryptsUnderItsOwnKey) {
  // One block, sixteen blocks and the largest input, 32 blocks of 16 bytes.
  for (std::size_t length : {16, 256, 512}) {
    Bytes plain(length);
    for (std::size_t index = 0; index < length; ++index) plain[index] = static_cast<std::uint8_t>(index);
    ASSERT_EQ(Write(EncryptOrDecrypt, 30, 0, plain).status, kDone);
    Answer encrypted = Read(ReadPendingResult, 14, 0, 0, length);
    ASSERT_EQ(encrypted.status, kDone);
    EXPECT_FALSE(encrypted.long_read);
    EXPECT_EQ(encrypted.data, Encrypt(KnownKey(kTokenEncryptionKey), plain));
    // p1 1 decrypts where p1 0 encrypts. Both leave their output to be fetched by
    // ReadPendingResult with p2 0, whereas AuthenticateToken's result needs p2 1.
    ASSERT_EQ(Write(EncryptOrDecrypt, 30, 1, encrypted.data).status, kDone);
    EXPECT_EQ(Read(ReadPendingResult, 14, 0, 0, length).data, plain);
  }
}

TEST_F(TokenEncryptionTest, RefusesWhatIsNotOneToThirtyTwoBlocks) {
  // 528 is 33 blocks, one more than is taken; 15 and 17 are not whole blocks.
  for (std::size_t length : {0, 15, 17, 528}) {
    EXPECT_EQ(Write(EncryptOrDecrypt, 30, 0, Bytes(length, 1)).status, kWrongLength) << length;
  }
  EXPECT_EQ(Write(EncryptOrDecrypt, 30, 2, Bytes(16, 1)).status, kWrongParameter);
  EXPECT_FALSE(session_.pending_result);
}

TEST_F(TokenEncryptionTest, ItsResultIsReadOnceAndOnlyAsAsked) {
  EXPECT_EQ(Read(ReadPendingResult, 14, 0, 0).status, kNotAllowed) << "nothing pending";
  ASSERT_EQ(Write(EncryptOrDecrypt, 30, 0, Bytes(32, 1)).status, kDone);
  // The two reads with a wrong parameter do not use up the result, or the good read after them
  // would find nothing.
  EXPECT_EQ(Read(ReadPendingResult, 14, 0, 2).status, kWrongParameter);
  EXPECT_EQ(Read(ReadPendingResult, 14, 1, 0).status, kWrongParameter);
  EXPECT_EQ(Read(ReadPendingResult, 14, 0, 0).status, kDone);
  EXPECT_EQ(Read(ReadPendingResult, 14, 0, 0).status, kNotAllowed);
}

}  // namespace
}  // namespace ovix::sim::token
