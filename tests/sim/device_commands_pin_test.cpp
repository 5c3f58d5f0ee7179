// Opening and closing, the PIN check and change with their tries, and the unlock that a
// secure command carries.
#include <gtest/gtest.h>

#include <string>

#include "sim/device_commands_fixture.h"

namespace ovix::sim::token {
namespace {

// A PIN travels in eight bytes filled up with zeros: "1234" becomes 31 32 33 34 00 00 00 00. Text
// longer than eight characters would be cut without notice.
Bytes PinField(const std::string& pin) {
  Bytes field(pin.begin(), pin.end());
  field.resize(8, 0);
  return field;
}

// Sixteen bytes: the old PIN's field at 0 to 7, the new PIN's at 8 to 15.
Bytes ChangeRequest(const std::string& old_pin, const std::string& new_pin) {
  Bytes request = PinField(old_pin);
  Append(request, PinField(new_pin));
  return request;
}

using OpeningTest = DeviceCommandsTest;

TEST_F(OpeningTest, AnswersTheIdentityWithTheApplicationAndVersion) {
  for (std::uint8_t application : {0, 1}) {
    Answer answer = Read(OpenApplication, 1, application);
    ASSERT_EQ(answer.status, kDone);
    // The disk's twelve digits packed two to a byte, then the application asked for, then 0x01.
    EXPECT_EQ(answer.data, (Bytes{0x66, 0x12, 0x34, 0x56, 0x78, 0x90, application, 0x01}));
    EXPECT_EQ(session_.application, application);
  }
  EXPECT_EQ(Read(OpenApplication, 1, 2).status, kNoApplication);
}

// The session is first given a checked PIN, a pending result and a random, so that the checks
// after closing do not pass merely because nothing was ever set. The selection is kept in the
// store, not in SessionState.
TEST_F(OpeningTest, ClosingEndsWhatTheSessionHeld) {
  ASSERT_EQ(Write(CheckPin, 3, 0, PinField(kPin)).status, kDone);
  ASSERT_EQ(Write(AuthenticateToken, 10, 0, Bytes(16, 1)).status, kDone);
  Select(4);
  Challenge();
  ASSERT_EQ(Write(CloseApplication, 2, 0, {}).status, kDone);
  EXPECT_FALSE(session_.pin_checked);
  EXPECT_FALSE(session_.pending_result);
  EXPECT_EQ(Selected(), 4) << "the token's selection outlives the session";
  EXPECT_FALSE(session_.last_random);
  EXPECT_EQ(session_.disk, kDisk);
  EXPECT_EQ(Write(CloseApplication, 2, 1, {}).status, kWrongParameter);
  EXPECT_EQ(Write(CloseApplication, 2, 0, Bytes{0}).status, kWrongLength);
}

using PinTest = DeviceCommandsTest;

TEST_F(PinTest, TheRightPinChecksAndGivesTheTriesBack) {
  // The status carries the tries left: kWrongPin plus 2 after the first wrong PIN of three.
  EXPECT_EQ(Write(CheckPin, 3, 0, PinField("9999")).status, kWrongPin + 2);
  EXPECT_EQ(RetriesLeft(), 2) << "the lost try is kept although the command is refused";
  EXPECT_FALSE(session_.pin_checked);
  EXPECT_EQ(Write(CheckPin, 3, 0, PinField(kPin)).status, kDone);
  EXPECT_TRUE(session_.pin_checked);
  EXPECT_EQ(RetriesLeft(), 3);
  // "12345" begins with the right PIN, so comparing only the first four characters would let it
  // through.
  EXPECT_EQ(Write(CheckPin, 3, 0, PinField("12345")).status, kWrongPin + 2);
  EXPECT_FALSE(session_.pin_checked) << "a wrong PIN ends an earlier check";
}

TEST_F(PinTest, FieldsThatAreNotThePinCostATry) {
  Bytes garbage_after_zero = PinField(kPin);
  // The field becomes 31 32 33 34 00 00 39 00. Read up to the first zero it is the right PIN, but
  // all eight bytes count.
  garbage_after_zero[6] = '9';
  for (const Bytes& field : {PinField("1235"), PinField("123"), PinField(""), garbage_after_zero}) {
    // The right PIN gives the tries back before each wrong field. Without it the statuses would
    // count down 2, 1, 0 and then turn to kPinBlocked.
    Write(CheckPin, 3, 0, PinField(kPin));
    EXPECT_EQ(Write(CheckPin, 3, 0, field).status, kWrongPin + 2);
  }
}

TEST_F(PinTest, AMalformedCommandCostsNoTry) {
  EXPECT_EQ(Write(CheckPin, 3, 0, Bytes(7, '1')).status, kWrongLength);
  EXPECT_EQ(Write(CheckPin, 3, 0, Bytes(9, '1')).status, kWrongLength);
  EXPECT_EQ(Write(CheckPin, 3, 1, PinField(kPin)).status, kWrongParameter);
  EXPECT_EQ(RetriesLeft(), 3);
}

TEST_F(PinTest, ThreeWrongPinsBlockItUntilUnlocked) {
  // The third wrong PIN still answers kWrongPin + 0; kPinBlocked comes only with the attempt after
  // it, even when that one brings the right PIN.
  for (int left : {2, 1, 0}) EXPECT_EQ(Write(CheckPin, 3, 0, PinField("0000")).status, kWrongPin + left);
  EXPECT_EQ(Write(CheckPin, 3, 0, PinField(kPin)).status, kPinBlocked);
  EXPECT_EQ(Write(ChangePin, 4, 0, ChangeRequest(kPin, "5678")).status, kPinBlocked);
  EXPECT_FALSE(session_.pin_checked);

  EXPECT_EQ(RunSecure(SecureCommandData(5, UnlockCryptogram(KnownKey(kUnlockKey)))).status, kDone);
  EXPECT_EQ(RetriesLeft(), 3);
  EXPECT_FALSE(session_.pin_checked) << "unlocking is no PIN check";
  // Unlocking restores the tries and leaves the PIN as it was.
  EXPECT_EQ(Write(CheckPin, 3, 0, PinField(kPin)).status, kDone);
}

TEST_F(PinTest, OnlyTheTokensOwnIdentityUnderTheUnlockKeyUnlocks) {
  // The PIN is blocked first, so an unlock taken by mistake would show as three tries instead of
  // none.
  for (int tries = 0; tries < 3; ++tries) Write(CheckPin, 3, 0, PinField("0000"));
  Bytes other_disk = Identity("661234567891");
  other_disk.resize(kBlockSize, 0x80);
  Bytes unpadded = Identity(kDisk);
  unpadded.resize(kBlockSize, 0x00);
  struct Case {
    const char* what;
    Bytes cryptogram;
    std::uint16_t status;
  };
  // SecureCommandData makes a matching package for every case, so each refusal comes from the
  // carried unlock and not from the package around it.
  for (const Case& unlock : {Case{"another key", UnlockCryptogram(KnownKey(kClockKey)), kCheckFailed},
                             Case{"another disk", Encrypt(KnownKey(kUnlockKey), other_disk), kCheckFailed},
                             Case{"no padding", Encrypt(KnownKey(kUnlockKey), unpadded), kCheckFailed},
                             Case{"two blocks", Bytes(32, 0), kWrongLength}}) {
    EXPECT_EQ(RunSecure(SecureCommandData(5, unlock.cryptogram)).status, unlock.status) << unlock.what;
    EXPECT_EQ(RetriesLeft(), 0) << unlock.what;
  }
}

// A wrong old PIN costs a try just as in CheckPin, and a right one gives the tries back. The new
// PIN fills all eight bytes and so has no zero after it.
TEST_F(PinTest, AChangeNeedsTheOldPinAndTakesTheNew) {
  EXPECT_EQ(Write(ChangePin, 4, 0, ChangeRequest("0000", "87654321")).status, kWrongPin + 2);
  EXPECT_EQ(RetriesLeft(), 2);
  EXPECT_EQ(Write(ChangePin, 4, 0, ChangeRequest(kPin, "87654321")).status, kDone);
  EXPECT_EQ(RetriesLeft(), 3);
  EXPECT_EQ(Write(CheckPin, 3, 0, PinField(kPin)).status, kWrongPin + 2);
  EXPECT_EQ(Write(CheckPin, 3, 0, PinField("87654321")).status, kDone);
}

TEST_F(PinTest, ANewPinThatCannotBeOneIsRefusedWithoutCost) {
  // The new PIN's field starts at 8, so this writes 31 32 00 00 33 00 00 00: a digit after the
  // zeros that should end the PIN.
  Bytes gap = ChangeRequest(kPin, "12");
  gap[12] = '3';
  for (const Bytes& request : {ChangeRequest(kPin, ""), ChangeRequest(kPin, "12 4"), gap}) {
    EXPECT_EQ(Write(ChangePin, 4, 0, request).status, kMalformedRecord);
  }
  EXPECT_EQ(Write(ChangePin, 4, 0, Bytes(15, '1')).status, kWrongLength);
  // The old PIN was right in every 16-byte request, yet no try was lost, no check was recorded,
  // and the old PIN still works below.
  EXPECT_EQ(RetriesLeft(), 3);
  EXPECT_FALSE(session_.pin_checked);
  EXPECT_EQ(Write(CheckPin, 3, 0, PinField(kPin)).status, kDone);
}

}  // namespace
}  // namespace ovix::sim::token
