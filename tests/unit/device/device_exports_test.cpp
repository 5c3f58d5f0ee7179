/*
 * Drives the exported device functions against a scripted token: a test queues replies with
 * Expect, calls an export, and inspects the blocks and data recorded in token.sent. Results follow
 * one scheme: 0 for success, -1 for a failed exchange or no token to open or close, -2 for an
 * operation without an open token, and -3 for bad arguments. The last error is state shared
 * between calls, so tests set it to a marker value first where a call must leave it alone. Output
 * buffers must stay as they were on failure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "frame/last_error.h"
#include "library.h"
#include "ovixbase.h"
#include "support/token_fixture.h"

namespace ovix {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::Answer;

class DeviceExportsTest : public testing::TokenTest {};

TEST_F(DeviceExportsTest, OpenAppRecordsTheTokenIdentity) {
  // The whole reply goes to the caller as hex, while the token number kept in the snapshot is its
  // first six bytes, 12 digits.
  token.Expect({.data = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0xAB, 0xCD}});
  // A reply of up to 256 bytes becomes 512 hex digits and a terminator.
  char out[513];
  ASSERT_EQ(OX_OpenApp(0x105, out), 0);
  EXPECT_STREQ(out, "123456789012ABCD");
  EXPECT_EQ(Device().Snapshot().number_text, "123456789012");
  EXPECT_EQ(Device().Snapshot().application, 5) << "the low byte is the application";
  ASSERT_EQ(token.sent.size(), 1u);
  EXPECT_THAT(token.sent[0].block, ElementsAreArray({0xFE, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(token.sent[0].offered, 256u);
  EXPECT_EQ(LastErrorText(), "00");

  // A short reply is given out as it came, but the number kept is filled with zeros to 12 digits.
  token.Expect({.data = {0xA1, 0xA2, 0xA3, 0xA4}});
  ASSERT_EQ(OX_OpenApp(1, out), 0);
  EXPECT_STREQ(out, "A1A2A3A4");
  EXPECT_EQ(Device().Snapshot().number_text, "A1A2A3A40000");
  EXPECT_THAT(token.closed, ElementsAre(7)) << "opening again closes the first handle";
  EXPECT_EQ(token.opened.size(), 2u);

  // The longest reply that fits, which fills the caller's buffer to its last byte.
  token.Expect({.data = std::vector<std::uint8_t>(256, 0xFF)});
  ASSERT_EQ(OX_OpenApp(1, out), 0);
  EXPECT_EQ(std::strlen(out), 512u);
}

TEST_F(DeviceExportsTest, OpenAppRefusedKeepsTheHandleAndThePreviousIdentity) {
  OpenToken();
  char out[513] = "untouched";
  // The refusal comes after the path was opened. The handle stays open, yet number and application
  // remain those of the last success.
  token.Expect({.status = 0x6A81});
  EXPECT_EQ(OX_OpenApp(3, out), -1);
  EXPECT_EQ(LastErrorText(), "096a81");
  EXPECT_STREQ(out, "untouched");
  EXPECT_TRUE(Device().IsOpen());
  EXPECT_EQ(Device().Snapshot().number_text, "123456789012");
  EXPECT_EQ(Device().Snapshot().application, 0);

  // One byte over the 256 offered. The call fails with last error 4 instead of cutting the reply
  // short.
  token.Expect({.data = std::vector<std::uint8_t>(257)});
  EXPECT_EQ(OX_OpenApp(3, out), -1) << "a reply longer than 256 bytes never overruns";
  EXPECT_EQ(LastError(), 4u);
}

TEST_F(DeviceExportsTest, OpenAppWithoutAMatchingTokenLeavesTheLastErrorAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> disks;
    bool list_fails;
    bool open_fails;
  };
  // Each word has to stand in its own field: the fourth path contains both, but OVIXDV is in the
  // product and not the vendor.
  const Case cases[] = {
      {"no disk", {}, false, false},
      {"disks cannot be listed", {testing::kTokenPath}, true, false},
      {"vendor without the product word", {"/dev/sg0#ven_OVIXDV&prod_OTHER&rev_1"}, false, false},
      {"product word without the vendor", {"/dev/sg0#ven_ATA&prod_ZELNORIK_OVIXDV&rev_1"}, false, false},
      {"the path cannot be opened", {testing::kTokenPath}, false, true},
  };
  for (const Case& c : cases) {
    token.disks = c.disks;
    token.list_fails = c.list_fails;
    token.open_fails = c.open_fails;
    // No exchange takes place in these cases, so whatever an earlier call left must still be
    // readable.
    SetLastError(0x1234);
    char out[513] = "untouched";
    EXPECT_EQ(OX_OpenApp(0, out), -1) << c.name;
    EXPECT_EQ(LastError(), 0x1234u) << c.name;
    EXPECT_STREQ(out, "untouched") << c.name;
    EXPECT_TRUE(token.sent.empty()) << c.name;
  }
}

TEST_F(DeviceExportsTest, OpenAppPicksTheFirstPathWithBothWords) {
  // The first disk has ZELNORIK as its vendor and is passed over. The second matches in lower
  // case, so case is ignored, and the third would match too but comes later.
  token.disks = {"/dev/sg0#ven_ZELNORIK&prod_DISK&rev_1", "/dev/sg4#ven_ovixdv&prod_zelnorik&rev_2",
                 "/dev/sg5#ven_OVIXDV&prod_ZELNORIK&rev_1"};
  char out[513];
  ASSERT_EQ(OX_OpenApp(0, out), 0);
  EXPECT_THAT(token.opened, ElementsAre("/dev/sg4#ven_ovixdv&prod_zelnorik&rev_2"));
}

TEST_F(DeviceExportsTest, CloseApp) {
  // Closing without a token gives -1 and sets the last error, unlike the operations below, which
  // give -2 and leave it.
  EXPECT_EQ(OX_CloseApp(), -1);
  EXPECT_EQ(LastErrorText(), "090002") << "no token open";

  OpenToken();
  // The queued refusal is used up by the next call. The close after it meets an empty queue, which
  // the scripted token answers with success.
  token.Expect({.status = 0x6F00});
  EXPECT_EQ(OX_CloseApp(), -1);
  EXPECT_TRUE(Device().IsOpen()) << "a refused close changes nothing";
  EXPECT_EQ(Device().Snapshot().application, 0);

  EXPECT_EQ(OX_CloseApp(), 0);
  EXPECT_FALSE(Device().IsOpen());
  // 255 stands for no application being open, as 0 is a valid one.
  EXPECT_EQ(Device().Snapshot().application, 255);
  EXPECT_THAT(token.sent.back().block, ElementsAreArray({0xFE, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Every device operation answers -2 before looking at its arguments, null or not,
// and leaves the last error alone.
TEST_F(DeviceExportsTest, EveryDeviceOperationNeedsAnOpenToken) {
  char text[64];
  char* block = nullptr;
  unsigned char bytes[32];
  unsigned int length = 0;
  // Some entries pass null on purpose: -2 rather than -3 shows that the open token is checked
  // before the arguments.
  const std::vector<std::pair<const char*, std::function<int()>>> operations = {
      {"CheckPIN", [] { return OX_CheckPIN(nullptr); }},
      {"ModifyPIN", [] { return OX_ModifyPIN("1", nullptr); }},
      {"GetRand", [] { return OX_GetRand(8, nullptr); }},
      {"GetClock", [&] { return OX_GetClock(text); }},
      {"GetCurStatus", [&] { return OX_GetCurStatus(text); }},
      {"GetExeResult", [&] { return OX_GetExeResult(text); }},
      {"ClientExeSafeCmd", [] { return OX_ClientExeSafeCmd("00"); }},
      {"ClientGenerateInsideAuth", [&] { return OX_ClientGenerateInsideAuth("0", text); }},
      {"ClientUpdateKey", [] { return OX_ClientUpdateKey(nullptr); }},
      {"DataEnDecrypt", [&] { return OX_DataEnDecrypt(0, "abc", &block); }},
      {"DataEnDecryptEx", [&] { return OX_DataEnDecryptEx(0, bytes, 4, bytes, &length); }},
  };
  std::strcpy(text, "untouched");
  for (const auto& [name, operation] : operations) {
    SetLastError(0xD201);
    EXPECT_EQ(operation(), -2) << name;
    EXPECT_EQ(LastError(), 0xD201u) << name;
  }
  EXPECT_TRUE(token.sent.empty());
  EXPECT_STREQ(text, "untouched");
  // Nothing was allocated, so the caller has nothing to release.
  EXPECT_EQ(block, nullptr);
}

TEST_F(DeviceExportsTest, MissingArgumentsAreRefusedBeforeAnyExchange) {
  // Without this the calls would stop at -2 and never reach their argument checks.
  OpenToken();
  unsigned char bytes[32];
  unsigned int length = 0;
  char text[64];
  // OpenApp is in this list although it needs no open token: its buffer is checked before anything
  // is sent.
  const std::vector<std::pair<const char*, std::function<int()>>> operations = {
      {"CheckPIN", [] { return OX_CheckPIN(nullptr); }},
      {"ModifyPIN", [] { return OX_ModifyPIN(nullptr, "1"); }},
      {"GetRand", [] { return OX_GetRand(8, nullptr); }},
      {"GetClock", [] { return OX_GetClock(nullptr); }},
      {"GetCurStatus", [] { return OX_GetCurStatus(nullptr); }},
      {"GetExeResult", [] { return OX_GetExeResult(nullptr); }},
      {"ClientExeSafeCmd", [] { return OX_ClientExeSafeCmd(nullptr); }},
      {"ClientGenerateInsideAuth", [] { return OX_ClientGenerateInsideAuth(std::string(32, '0').c_str(), nullptr); }},
      {"ClientUpdateKey", [] { return OX_ClientUpdateKey(nullptr); }},
      {"DataEnDecrypt", [] { return OX_DataEnDecrypt(0, "abc", nullptr); }},
      {"DataEnDecryptEx data", [&] { return OX_DataEnDecryptEx(0, nullptr, 4, bytes, &length); }},
      {"DataEnDecryptEx out", [&] { return OX_DataEnDecryptEx(0, bytes, 4, nullptr, &length); }},
      {"DataEnDecryptEx length", [&] { return OX_DataEnDecryptEx(0, bytes, 4, bytes, nullptr); }},
      {"OpenApp", [] { return OX_OpenApp(0, nullptr); }},
  };
  for (const auto& [name, operation] : operations) {
    SetLastError(0xD201);
    EXPECT_EQ(operation(), -3) << name;
    EXPECT_EQ(LastError(), 0xD201u) << name;
  }
  EXPECT_TRUE(token.sent.empty());
  // Asked for the last error without a buffer, the function returns a text length of 0, not an
  // error code.
  EXPECT_EQ(OX_GetLastErr(nullptr), 0);
  (void)text;
}

TEST_F(DeviceExportsTest, CheckPinSendsThePinFieldOfEightBytes) {
  OpenToken();
  ASSERT_EQ(OX_CheckPIN("1234"), 0);
  ASSERT_EQ(token.sent.size(), 1u);
  EXPECT_EQ(token.sent[0].code(), 3);
  // A short PIN is filled with zero bytes to the fixed eight; one of eight characters fills the
  // field and has no terminator.
  EXPECT_THAT(token.sent[0].data, ElementsAre('1', '2', '3', '4', 0, 0, 0, 0));
  EXPECT_EQ(token.sent[0].block[14], CheckByte(token.sent[0].data));

  ASSERT_EQ(OX_CheckPIN("12345678"), 0);
  EXPECT_EQ(token.sent[1].data.size(), 8u);

  // The status reaches the last error behind the prefix 09, and its final digit carries the tries
  // left.
  token.Expect({.status = 0x63C2});
  EXPECT_EQ(OX_CheckPIN("0000"), -1);
  EXPECT_EQ(LastErrorText(), "0963c2");

  token.sent.clear();
  // Lengths 0 and 9 lie just outside the accepted 1 to 8. They are refused without an exchange, so
  // they cost no try and the earlier last error remains.
  for (const char* bad : {"", "123456789"}) {
    SetLastError(0x63C2);
    EXPECT_EQ(OX_CheckPIN(bad), -3) << bad;
    EXPECT_EQ(LastError(), 0x63C2u);
  }
  EXPECT_TRUE(token.sent.empty());
}

TEST_F(DeviceExportsTest, ModifyPinSendsBothFields) {
  OpenToken();
  ASSERT_EQ(OX_ModifyPIN("12345678", "ab"), 0);
  ASSERT_EQ(token.sent.size(), 1u);
  // Computed from the data that was sent, as the check byte depends on both PIN fields.
  const int check = CheckByte(token.sent[0].data);
  EXPECT_THAT(token.sent[0].block, ElementsAreArray({0xFE, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, check, 0}));
  // Two fields of eight bytes, old PIN first. The old one fills its field, so the new one starts
  // right behind it without a separator.
  EXPECT_THAT(token.sent[0].data, ElementsAre('1', '2', '3', '4', '5', '6', '7', '8', 'a', 'b', 0, 0, 0, 0, 0, 0));

  token.sent.clear();
  EXPECT_EQ(OX_ModifyPIN("1234", ""), -3);
  EXPECT_EQ(OX_ModifyPIN("", "1234"), -3);
  EXPECT_EQ(OX_ModifyPIN("1234", "123456789"), -3);
  EXPECT_TRUE(token.sent.empty());
}

TEST_F(DeviceExportsTest, GetRandAsksForTheLowByteOfTheCount) {
  OpenToken();
  struct Case {
    int count;
    std::size_t delivered;
    std::uint8_t p1;
    std::string hex;
  };
  // The count travels in one byte: 300 is 256 + 44, so 44 bytes are asked for and 88 digits come
  // back. The output follows the count asked for, not the reply: 2 bytes for a count of 4 are
  // filled with zeros, and 1024 for a count of 2 are cut.
  const Case cases[] = {
      {16, 16, 16, std::string(32, 'A')},
      {0, 0, 0, ""},
      {300, 44, 44, std::string(88, 'A')},
      {4, 2, 4, "AAAA0000"},  // bytes the token did not deliver read as 00
      {2, 1024, 2, "AAAA"},
  };
  for (const Case& c : cases) {
    token.sent.clear();
    token.Expect({.data = std::vector<std::uint8_t>(c.delivered, 0xAA)});
    char out[600];
    ASSERT_EQ(OX_GetRand(c.count, out), 0) << c.count;
    EXPECT_EQ(out, c.hex) << c.count;
    EXPECT_EQ(token.sent[0].code(), 6);
    EXPECT_EQ(token.sent[0].p1(), c.p1);
    EXPECT_EQ(token.sent[0].offered, 1024u);
  }
  // The buffer offered is 1024 bytes whatever the count, so a reply of 1025 is an error while 1024
  // was not.
  token.Expect({.data = std::vector<std::uint8_t>(1025)});
  char out[600];
  EXPECT_EQ(OX_GetRand(16, out), -1);
  EXPECT_EQ(LastError(), 4u);
}

TEST_F(DeviceExportsTest, GetClockGivesTheFirstSevenBytes) {
  OpenToken();
  // The digits of the time are the hex digits of the bytes, so 0x20 reads as "20". The eighth
  // byte, 0x99, is left out.
  token.Expect({.data = {0x20, 0x20, 0x04, 0x13, 0x20, 0x27, 0x50, 0x99}});
  char out[16];
  ASSERT_EQ(OX_GetClock(out), 0);
  EXPECT_STREQ(out, "20200413202750");
  EXPECT_EQ(token.sent[0].code(), 7);

  // Missing bytes read as zeros, which keeps the text at 14 digits.
  token.Expect({.data = {0x20, 0x26}});
  ASSERT_EQ(OX_GetClock(out), 0);
  EXPECT_STREQ(out, "20260000000000");

  std::strcpy(out, "untouched");
  token.Expect({.status = 0x6985});
  EXPECT_EQ(OX_GetClock(out), -1);
  EXPECT_STREQ(out, "untouched");

  // An oversized reply is refused as a whole, even though its first seven bytes would have been
  // enough.
  token.Expect({.data = std::vector<std::uint8_t>(4096, 0x20)});
  EXPECT_EQ(OX_GetClock(out), -1);
  EXPECT_EQ(LastErrorText(), "090004") << "a reply longer than the buffer offered";
  EXPECT_STREQ(out, "untouched");
}

TEST_F(DeviceExportsTest, GetCurStatusWritesSixteenBits) {
  OpenToken();
  struct Case {
    std::vector<std::uint8_t> reply;
    const char* bits;
  };
  // The first byte gives the left eight bits, highest bit first: 0x00 0x12 ends in 00010010. A
  // third byte is ignored, and a reply of just 0x01 counts as the first byte with the second zero.
  const Case cases[] = {
      {{0x00, 0x12}, "0000000000010010"},
      {{0x00, 0x00}, "0000000000000000"},
      {{0xFF, 0xFF, 0x01}, "1111111111111111"},
      {{0x80, 0x00}, "1000000000000000"},
      {{0x01}, "0000000100000000"},
  };
  for (const Case& c : cases) {
    token.Expect({.data = c.reply});
    char out[17];
    ASSERT_EQ(OX_GetCurStatus(out), 0);
    EXPECT_STREQ(out, c.bits);
    EXPECT_EQ(token.sent.back().code(), 15);
  }
  char out[17] = "untouched";
  // The exchange itself breaks down here, so there is no status from the token and the last error
  // is a code of the library's own.
  token.Expect({.fails = true});
  EXPECT_EQ(OX_GetCurStatus(out), -1);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(LastErrorText(), "090003");
}

TEST_F(DeviceExportsTest, GetLastErrReportsTheLastExchange) {
  OpenToken();
  char text[16];
  ASSERT_EQ(OX_CheckPIN("1"), 0);
  // The return value is the length of the text: "00" after a success gives 2.
  EXPECT_EQ(OX_GetLastErr(text), 2);
  EXPECT_STREQ(text, "00");
  token.Expect({.status = 0xD200});
  OX_CheckPIN("1");
  EXPECT_EQ(OX_GetLastErr(text), 6);
  EXPECT_STREQ(text, "09d200");
  // A value with the top bit set is printed as its plain eight digits, without the 09 in front of
  // a token status.
  SetLastError(0x80000000);
  EXPECT_EQ(OX_GetLastErr(text), 8);
  EXPECT_STREQ(text, "80000000");
}

TEST(FreeMemoryTest, ReleasesAndClears) {
  // Both a null argument and a pointer that is already null are accepted, so a caller may release
  // without checking first.
  OX_FreeMemory(nullptr);
  char* none = nullptr;
  OX_FreeMemory(&none);
  EXPECT_EQ(none, nullptr);
  // The block comes from malloc, as OX_FreeMemory is to release it. The caller's pointer is
  // cleared, which turns a second call into the null case above.
  char* block = static_cast<char*>(std::malloc(4));
  OX_FreeMemory(&block);
  EXPECT_EQ(block, nullptr);
}

}  // namespace
}  // namespace ovix
