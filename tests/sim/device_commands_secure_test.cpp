// Secure commands: a package made as the library makes it and transformed under the
// process key is opened, checked against its data and runs the command it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/device_commands_fixture.h"
#include "token/commands/stock_and_invoice_commands.h"

namespace ovix::sim::token {
namespace {

class SecureCommandTest : public DeviceCommandsTest {
 protected:
  // Every call draws a new challenge that replaces the session's last random. A command built
  // earlier no longer matches after that, so build it right before running it.
  Bytes UnlockCommand() { return SecureCommandData(5, UnlockCryptogram(KnownKey(kUnlockKey))); }
  // Leaves no tries, so that RetriesLeft tells whether a carried unlock ran: 3 if it did, 0 if
  // not.
  void BlockPin() {
    for (int tries = 0; tries < 3; ++tries) Write(CheckPin, 3, 0, Bytes(8, '0'));
  }
};

TEST_F(SecureCommandTest, RunsTheCarriedCommandOfAPackageThatChecks) {
  BlockPin();
  EXPECT_EQ(RunSecure(UnlockCommand()).status, kDone);
  EXPECT_EQ(RetriesLeft(), 3);
  EXPECT_FALSE(session_.last_random);
}

TEST_F(SecureCommandTest, RefusesWhatDoesNotMatchItsPackage) {
  BlockPin();
  struct Case {
    const char* what;
    // Changes the finished command or the session between building and running, so each case
    // departs from a good unlock in one place.
    void (*change)(Bytes& data, SessionState& session);
    std::uint16_t status;
  };
  // A good command here is 528 bytes, a 512-byte package and 16 bytes of data. Offsets 40 and 500
  // therefore both hit the package, and 511 is one byte too short to hold it.
  const Case cases[] = {
      {"another random", [](Bytes&, SessionState& session) { session.last_random = Bytes(16, 0); }, kCheckFailed},
      {"no random", [](Bytes&, SessionState& session) { session.last_random.reset(); }, kNoChallenge},
      {"eight random bytes", [](Bytes&, SessionState& session) { session.last_random = Bytes(8, 0); }, kNoChallenge},
      {"package damaged", [](Bytes& data, SessionState&) { data[40] ^= 0x01; }, kCheckFailed},
      {"package fill damaged", [](Bytes& data, SessionState&) { data[500] ^= 0x01; }, kCheckFailed},
      {"data longer", [](Bytes& data, SessionState&) { data.push_back(0x80); }, kCheckFailed},
      {"data shorter", [](Bytes& data, SessionState&) { data.pop_back(); }, kCheckFailed},
      {"shorter than a package", [](Bytes& data, SessionState&) { data.resize(511); }, kWrongLength},
  };
  for (const Case& secure : cases) {
    // Built anew for each case, because even a refused command uses up the random.
    Bytes data = UnlockCommand();
    secure.change(data, session_);
    EXPECT_EQ(RunSecure(data).status, secure.status) << secure.what;
    EXPECT_FALSE(session_.last_random) << secure.what << ": the random is used up";
    EXPECT_EQ(RetriesLeft(), 0) << secure.what;
  }
}

TEST_F(SecureCommandTest, ChecksEveryChunkOfTheData) {
  BlockPin();
  // A package over other data, followed by an unlock that would open.
  Bytes data = SecureCommandData(5, Bytes(16, 0x11));
  Bytes unlock = UnlockCryptogram(KnownKey(kUnlockKey));
  // Overwrites the sixteen data bytes in place. The length still agrees with the package, so only
  // the check over the content can refuse the swapped data.
  std::copy(unlock.begin(), unlock.end(), data.end() - 16);
  EXPECT_EQ(RunSecure(data).status, kCheckFailed);
  EXPECT_EQ(RetriesLeft(), 0);
}

TEST_F(SecureCommandTest, OpensAPackageLongerThanOneUnit) {
  // Past 123904 data bytes the package takes 1024 bytes. The carried unlock refuses data
  // of that size with its own status, which shows that the package checked.
  Bytes data(130000);
  // The pattern runs through all 256 byte values before it repeats, so neighbouring bytes differ.
  for (std::size_t index = 0; index < data.size(); ++index) data[index] = static_cast<std::uint8_t>(index * 31);
  Bytes command = SecureCommandData(5, data);
  ASSERT_EQ(command.size(), 1024 + data.size());
  EXPECT_EQ(RunSecure(command).status, kWrongLength);
  // The first run took the random, so the command is made again under a new one.
  command = SecureCommandData(5, data);
  // Byte 600 of the data, counted past the 1024 bytes of the package. The status now differs from
  // the kWrongLength above: the package check stops the command before the unlock sees it.
  command[600 + 1024] ^= 0x01;
  EXPECT_EQ(RunSecure(command).status, kCheckFailed) << "the second chunk's CRC";
}

TEST_F(SecureCommandTest, TakesOnlyTheHeaderBytesTheCarriedCommandUses) {
  BlockPin();
  // An otherwise good unlock with p1 set to 1; the line after it does the same for byte3 with type
  // 8.
  EXPECT_EQ(RunSecure(SecureCommandData(5, UnlockCryptogram(KnownKey(kUnlockKey)), 1)).status, kCheckFailed);
  EXPECT_EQ(RunSecure(SecureCommandData(8, Bytes(16, 0), 0, 1)).status, kCheckFailed);
  EXPECT_EQ(RunSecure(SecureCommandData(7, {})).status, kWrongParameter) << "no carried command";
  // 13 is the code of the secure command itself, so one secure command cannot carry another.
  EXPECT_EQ(RunSecure(SecureCommandData(13, {})).status, kWrongParameter);
  Bytes data = UnlockCommand();
  EXPECT_EQ(Write(RunSecureCommand, 13, 1, data).status, kWrongParameter);
  EXPECT_EQ(RetriesLeft(), 0);
}

TEST_F(SecureCommandTest, HandsTheInvoiceTypeUpdateItsParameters) {
  // Type 7 has to be there at the start, or its absence afterwards would prove nothing. The
  // package's p1 7 names the type to drop, and type 4 must stay.
  ASSERT_TRUE(store_.Read([](Database& database) { return LoadTypeRecord(database, kDisk, 7).has_value(); }));
  EXPECT_EQ(RunSecure(SecureCommandData(18, {}, 7, 1)).status, kDone);
  EXPECT_FALSE(store_.Read([](Database& database) { return LoadTypeRecord(database, kDisk, 7).has_value(); }));
  EXPECT_TRUE(store_.Read([](Database& database) { return LoadTypeRecord(database, kDisk, 4).has_value(); }));
}

TEST_F(SecureCommandTest, AnswersWithTheCarriedCommandsStatus) {
  const Bytes data{0x01};
  std::uint16_t direct = Write(DeleteUploadedData, 12, 0, data).status;
  // If the direct run succeeded, it would have changed the state and equal statuses would show
  // little. A refusal of its own kind is what has to come back through the secure command.
  ASSERT_NE(direct, kDone);
  EXPECT_EQ(RunSecure(SecureCommandData(12, data)).status, direct);
}

}  // namespace
}  // namespace ovix::sim::token
