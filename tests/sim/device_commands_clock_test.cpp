// Random bytes and their one use, the clock read and set (plain and carried), and the
// status word.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <numeric>
#include <optional>

#include "common/packed_decimal.h"
#include "sim/device_commands_fixture.h"

namespace ovix::sim::token {
namespace {

// 13 April 2020, 20:27:50; as packed decimal it is seven bytes.
const char* const kSetTime = "20200413202750";

// The clock record, its XOR byte and the padding the proxy gives a short chunk.
Bytes ClockPlain(const char* time) {
  // For kSetTime the XOR of the seven bytes is 0x40, so the block reads 20 20 04 13 20 27 50 40
  // and then 0x80 up to the block size.
  Bytes plain = *FromHex(time);
  plain.push_back(std::accumulate(plain.begin(), plain.end(), std::uint8_t{0}, std::bit_xor<std::uint8_t>()));
  plain.resize(kBlockSize, 0x80);
  return plain;
}

using RandomTest = DeviceCommandsTest;

TEST_F(RandomTest, GivesTheCountAskedAndKeepsItAsTheLastRandom) {
  // Both ends of a one-byte count: 0 is a valid request with an empty answer, 255 the largest.
  for (std::uint8_t count : {0, 1, 16, 255}) {
    Answer answer = Read(IssueRandom, 6, count);
    ASSERT_EQ(answer.status, kDone);
    EXPECT_EQ(answer.data.size(), count);
    EXPECT_EQ(session_.last_random, answer.data);
  }
  EXPECT_NE(Challenge(), Challenge());
}

TEST_F(RandomTest, AChallengeIsSixteenBytesUsedOnceWhateverTheOutcome) {
  Bytes random = Challenge();
  // Made with key 1 but sent for key 0, so the authentication fails. The right cryptogram that
  // follows is refused as well, because the failed try has already used up the challenge.
  Bytes wrong = Encrypt(KnownKey(kExternalAuthenticationKey1), random);
  EXPECT_EQ(Write(AuthenticateProxy, 9, 0, wrong).status, kAuthenticationFailed);
  EXPECT_EQ(Write(AuthenticateProxy, 9, 0, Encrypt(KnownKey(kExternalAuthenticationKey0), random)).status,
            kNoChallenge);
  // Any count can be drawn, but only sixteen bytes serve as a challenge; the refused SetClock
  // still clears them.
  Read(IssueRandom, 6, 8);
  EXPECT_EQ(Write(SetClock, 8, 0, Bytes(16, 0)).status, kNoChallenge) << "eight bytes are no challenge";
  EXPECT_FALSE(session_.last_random) << "and they are gone all the same";
}

class ClockTest : public DeviceCommandsTest {
 protected:
  // How far the token's clock is from `seconds` (read as its calendar).
  double Distance(std::int64_t seconds) {
    // An answer that is no valid clock record counts as 1e9 seconds away, so every comparison with
    // a tolerance fails instead of reading an empty optional.
    Answer answer = Read(ReadClock, 7, 0);
    EXPECT_EQ(answer.status, kDone);
    EXPECT_EQ(answer.data.size(), 7u);
    std::optional<std::int64_t> read = ParseClockRecord(answer.data);
    return read ? std::abs(static_cast<double>(*read - seconds)) : 1e9;
  }
  // The token's record is local calendar time read without a zone, so the host's UTC seconds are
  // moved by the token's offset before comparing.
  static std::int64_t HostTime() { return std::time(nullptr) + kTokenZoneOffset; }
  static std::int64_t SetTime() { return *ParseClockRecord(*FromHex(kSetTime)); }
};

TEST_F(ClockTest, ReadsTheTokensCalendar) {
  EXPECT_LE(Distance(HostTime()), 5);
  EXPECT_EQ(Read(ReadClock, 7, 1).status, kWrongParameter);
}

TEST_F(ClockTest, SetsTheTimeUnderTheKeyDiversifiedByTheChallenge) {
  // Nothing may draw random bytes between this and the write: the token derives the same key from
  // the last challenge it gave.
  Bytes factor = Challenge();
  ASSERT_EQ(Write(SetClock, 8, 0, Encrypt(Diversify(KnownKey(kClockKey), factor), ClockPlain(kSetTime))).status,
            kDone);
  EXPECT_LE(Distance(SetTime()), 2);
}

TEST_F(ClockTest, ASecureCommandSetsItUnderTheKeyItself) {
  // No diversification here: the cryptogram is under the plain clock key and the secure command
  // carries it.
  ASSERT_EQ(RunSecure(SecureCommandData(8, Encrypt(KnownKey(kClockKey), ClockPlain(kSetTime)))).status, kDone);
  EXPECT_LE(Distance(SetTime()), 2);
}

TEST_F(ClockTest, RefusesWhatDoesNotOpenToAValidTime) {
  Bytes bad_check = ClockPlain(kSetTime);
  // Byte 7 is the XOR byte, right after the seven bytes of the record.
  bad_check[7] ^= 1;
  Bytes bad_padding = ClockPlain(kSetTime);
  bad_padding[15] = 0;
  struct Case {
    const char* what;
    Bytes plain;
    bool right_key;
    std::uint16_t status;
  };
  // The first two cases carry a correct XOR byte and padding, so they get as far as the date check
  // and report a malformed record. The others fail before it, the last because the wrong key opens
  // the block to unrelated bytes.
  for (const Case& setting : {
           Case{"not a month", ClockPlain("20201301000000"), true, kMalformedRecord},
           Case{"not decimal", ClockPlain("2020041320275A"), true, kMalformedRecord},
           Case{"XOR byte", bad_check, true, kCheckFailed},
           Case{"padding", bad_padding, true, kCheckFailed},
           Case{"undiversified key", ClockPlain(kSetTime), false, kCheckFailed},
       }) {
    // A fresh challenge for every case, since each write uses it up; without it the later cases
    // would stop at kNoChallenge.
    Bytes factor = Challenge();
    Key key = setting.right_key ? Diversify(KnownKey(kClockKey), factor) : KnownKey(kClockKey);
    EXPECT_EQ(Write(SetClock, 8, 0, Encrypt(key, setting.plain)).status, setting.status) << setting.what;
  }
  Challenge();
  // The wrong length is reported, and it costs the challenge too: the next write has an acceptable
  // length and finds none.
  EXPECT_EQ(Write(SetClock, 8, 0, Bytes(8, 0x20)).status, kWrongLength);
  EXPECT_EQ(Write(SetClock, 8, 0, Bytes(16, 0x20)).status, kNoChallenge);
  EXPECT_LE(Distance(HostTime()), 5) << "no refusal moved the clock";
}

class StatusWordTest : public DeviceCommandsTest {
 protected:
  std::uint16_t Status() {
    Answer answer = Read(ReadStatus, 15, 0);
    EXPECT_EQ(answer.status, kDone);
    EXPECT_EQ(answer.data.size(), 2u);
    // High byte first. A wrong size becomes 0xFFFF, which none of the tests expects.
    return answer.data.size() == 2 ? static_cast<std::uint16_t>(answer.data[0] << 8 | answer.data[1]) : 0xFFFF;
  }
  // `statement` must have two placeholders, the value first and the disk second.
  void Sql(const char* statement, std::int64_t value) {
    store_.Write([&](Database& database) { database.Run(statement, value, kDisk); });
  }
};

// Each step adds one bit and keeps the earlier ones: PIN checked 0x01, type selected 0x04, proxy
// authenticated 0x08, token authenticated 0x10, together 0x1D.
TEST_F(StatusWordTest, ShowsTheSessionAndTheToken) {
  EXPECT_EQ(Status(), 0);
  // The PIN field is eight bytes, filled up with zeros.
  ASSERT_EQ(Write(CheckPin, 3, 0, Bytes{'1', '2', '3', '4', 0, 0, 0, 0}).status, kDone);
  EXPECT_EQ(Status(), 0x0001);
  Select(4);
  EXPECT_EQ(Status(), 0x0005);
  Bytes random = Challenge();
  ASSERT_EQ(Write(AuthenticateProxy, 9, 1, Encrypt(KnownKey(kExternalAuthenticationKey1), random)).status, kDone);
  EXPECT_EQ(Status(), 0x000D);
  ASSERT_EQ(Write(AuthenticateToken, 10, 0, random).status, kDone);
  EXPECT_EQ(Status(), 0x001D);
  EXPECT_EQ(Read(ReadStatus, 15, 1).status, kWrongParameter);
}

TEST_F(StatusWordTest, ShowsABlockedPin) {
  // Three wrong tries block the PIN, shown as 0x02; the bit for a checked PIN stays clear.
  for (int tries = 0; tries < 3; ++tries) Write(CheckPin, 3, 0, Bytes(8, '0'));
  EXPECT_EQ(Status(), 0x0002);
}

TEST_F(StatusWordTest, ShowsTheSelectedTypeWithoutNumbers) {
  // Marks all numbers of type 4 as used. Bit 0x20 must then appear only while type 4 is the
  // selected one: type 7 still shows 0x04 alone, type 4 shows 0x24.
  Sql("UPDATE sections SET used = count WHERE type = ? AND disk = ?", 4);
  EXPECT_EQ(Status(), 0) << "no type selected";
  Select(7);
  EXPECT_EQ(Status(), 0x0004);
  Select(4);
  EXPECT_EQ(Status(), 0x0024);
}

TEST_F(StatusWordTest, ShowsInvoicesNeitherUploadedNorVoided) {
  auto invoice = [&](std::int64_t flags) {
    // Clears the previous case first, so that the status depends on a single invoice and sequence
    // 1 can be inserted again.
    Sql("DELETE FROM invoices WHERE sequence >= ? AND disk = ?", 0);
    // Written out instead of going through Sql, because here the disk is bound before the value.
    store_.Write([&](Database& database) {
      database.Run("INSERT INTO invoices (disk, sequence, type, invoice_key, issued_at, flags, record) "
                   "VALUES (?, 1, 4, x'01', '20200413202750', ?, x'00')",
                   kDisk, flags);
    });
    return Status();
  };
  // Bit 0x40 is set while an invoice has neither flag 1 nor flag 4. Flag 2 alone does not clear
  // it, and no type is selected, so no other bit shows.
  EXPECT_EQ(invoice(0), 0x0040);
  EXPECT_EQ(invoice(2), 0x0040) << "signed";
  EXPECT_EQ(invoice(4), 0);
  EXPECT_EQ(invoice(1), 0);
}

}  // namespace
}  // namespace ovix::sim::token
