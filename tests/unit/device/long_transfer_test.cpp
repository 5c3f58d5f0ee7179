/*
 * Drives the long writes and reads of OvixDevice, and the commands that build their own blocks,
 * against a scripted token. A test queues answers with token.Expect, makes a call through Device()
 * and then reads token.sent to see which exchanges went out and in what order. Writes are cut into
 * parts of at most 65536 bytes, reads are gathered until the token signals the end, and both count
 * their parts in one byte that wraps past zero. An exchange with no queued answer succeeds, so
 * tests script just the statuses they are about. The loops over cases clear token.sent first,
 * because it keeps growing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <span>

#include "frame/hex_text.h"
#include "library.h"
#include "support/token_fixture.h"

namespace ovix {
namespace {

using ::testing::ElementsAreArray;
using testing::Answer;
using testing::SentExchange;

class LongTransferTest : public testing::TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    OpenToken();
  }

  // i * 7 alone repeats every 256 bytes, which would make the 65536-byte parts identical. Adding i
  // / 65536 shifts each part by one: byte 0 is 0 and byte 65536 is 1, so swapped or repeated parts
  // show up in the comparison.
  static std::vector<std::uint8_t> Pattern(std::size_t length) {
    std::vector<std::uint8_t> data(length);
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 65536);
    return data;
  }

  std::vector<std::uint8_t> SentP2() const {
    std::vector<std::uint8_t> numbers;
    for (const SentExchange& exchange : token.sent) numbers.push_back(exchange.p2());
    return numbers;
  }
};

// A lone part carries P2 0. A longer write counts up from 1, and its last part goes out as 0
// whatever its position, so 4 * 65536 + 10 bytes travel as 1, 2, 3, 4, 0. Empty data still makes
// one exchange.
TEST_F(LongTransferTest, SplitsDataIntoNumberedPartsThatArriveInOrder) {
  struct Case {
    std::size_t length;
    std::vector<std::uint8_t> p2;
    std::vector<std::size_t> part_lengths;
  };
  const Case cases[] = {
      {0, {0}, {0}},
      {65536, {0}, {65536}},
      {65537, {1, 0}, {65536, 1}},
      {4 * 65536 + 10, {1, 2, 3, 4, 0}, {65536, 65536, 65536, 65536, 10}},
  };
  for (const Case& c : cases) {
    token.sent.clear();
    const std::vector<std::uint8_t> data = Pattern(c.length);
    ASSERT_EQ(Device().LongWrite(Command::kMakeoutInvo, 0x21, data), 0u) << c.length;
    EXPECT_EQ(SentP2(), c.p2) << c.length;
    std::vector<std::uint8_t> arrived;
    for (std::size_t i = 0; i < token.sent.size(); ++i) {
      const SentExchange& part = token.sent[i];
      // The command's own code and P1 travel on the first part alone; continuations go out as code
      // 32 with P1 0.
      EXPECT_EQ(part.code(), i == 0 ? 21 : 32);
      EXPECT_EQ(part.p1(), i == 0 ? 0x21 : 0);
      EXPECT_EQ(part.data.size(), c.part_lengths[i]);
      EXPECT_EQ(part.block[14], CheckByte(part.data)) << "each part carries its own check byte";
      arrived.insert(arrived.end(), part.data.begin(), part.data.end());
    }
    EXPECT_EQ(arrived, data) << c.length;
  }
}

TEST_F(LongTransferTest, PartNumbersWrapPastZeroAsOne) {
  // 257 continuation parts: numbers 2..255, then the wrapped 0 goes out as 1.
  ASSERT_EQ(Device().LongWrite(Command::kExeSafeCmd, 0, std::vector<std::uint8_t>(258 * 65536 + 1)), 0u);
  std::vector<std::uint8_t> p2 = SentP2();
  // 258 full parts and a one-byte tail. Part i carries i + 1, so index 254 holds 255. Index 255
  // would hold the low byte of 256, which is 0 and would read as the last part, so 1 is sent
  // instead; index 256 then reaches 1 by plain counting.
  ASSERT_EQ(p2.size(), 259u);
  EXPECT_EQ(p2[1], 2);
  EXPECT_EQ(p2[254], 255);
  EXPECT_EQ(p2[255], 1);
  EXPECT_EQ(p2[256], 1);
  EXPECT_EQ(p2[257], 2);
  EXPECT_EQ(p2[258], 0);
}

// 65537 bytes make two parts, so two exchanges mean the write went on and one means it stopped
// with the first status as its result. Which statuses let it go on depends on the command: 0xD201
// continues kExeSafeCmd but ends kWriteCommonData.
TEST_F(LongTransferTest, FirstPartStatusesDecideWhetherToGoOn) {
  struct Case {
    Command code;
    std::uint16_t first_status;
    std::uint32_t result;
    std::size_t exchanges;
  };
  const Case cases[] = {
      {Command::kExeSafeCmd, 0xD201, 0, 2},
      {Command::kExeSafeCmd, 0, 0, 2},
      {Command::kExeSafeCmd, 0xD200, 0xD200, 1},
      {Command::kSignInvo, 0x6A80, 0x6A80, 1},
      {Command::kWriteCommonData, 0, 0, 2},
      {Command::kWriteCommonData, 0xD201, 0xD201, 1},
  };
  for (const Case& c : cases) {
    token.sent.clear();
    token.Expect({.status = c.first_status});
    EXPECT_EQ(Device().LongWrite(c.code, 0, std::vector<std::uint8_t>(65537)), c.result)
        << int(c.code) << " " << c.first_status;
    EXPECT_EQ(token.sent.size(), c.exchanges);
  }
}

// The test is on bits, not on equality: 0xFFFF contains 0xD200 and passes, while 0x5200 lacks the
// top bit and 0xD100 lacks 0x0200.
TEST_F(LongTransferTest, ContinuationStatusesWithAllOfD200AreAccepted) {
  struct Case {
    std::uint16_t status;
    std::uint32_t result;
  };
  for (const Case c : {Case{0xD2FF, 0}, Case{0xFFFF, 0}, Case{0xD200, 0}, Case{0x5200, 0x5200}, Case{0xD100, 0xD100}}) {
    token.sent.clear();
    // The first answer gets the write past its opening part and the second meets the continuation.
    // An accepted status lets the third part out, hence three exchanges against two.
    token.Expect({.status = 0xD201});
    token.Expect({.status = c.status});
    EXPECT_EQ(Device().LongWrite(Command::kUpdateStockInfo, 0, std::vector<std::uint8_t>(3 * 65536)), c.result)
        << c.status;
    EXPECT_EQ(token.sent.size(), c.result == 0 ? 3u : 2u) << c.status;
  }
}

// The status 0xD200 ends the read with success, and the 0xDD that comes with it is dropped. The
// result replaces what the string held before.
TEST_F(LongTransferTest, LongReadGathersPartsUntilTheTokenIsDone) {
  std::string hex = "stale";
  token.Expect({.data = {0xAA, 0xBB}});
  token.Expect({.data = {0xCC}});
  token.Expect({.status = 0xD200, .data = {0xDD}});
  ASSERT_EQ(Device().LongRead(CommandBlock(Command::kReadResult, 0, 1), OvixDevice::kMaxLongReadLength, hex), 0u);
  EXPECT_EQ(hex, "AABBCC");
  ASSERT_EQ(token.sent.size(), 3u);
  EXPECT_EQ(token.sent[0].code(), 14);
  EXPECT_EQ(token.sent[0].p2(), 1);
  EXPECT_EQ(token.sent[1].code(), 31);
  EXPECT_EQ(token.sent[1].p2(), 2);
  EXPECT_EQ(token.sent[2].p2(), 3);
  for (const SentExchange& read : token.sent) {
    // The full 65536 bytes are offered for each part, however little the token returns.
    EXPECT_EQ(read.offered, 65536u);
    EXPECT_EQ(read.block[14], 0);
  }

  token.sent.clear();
  token.Expect({.data = {0x01}});
  token.Expect({.data = {}});
  ASSERT_EQ(Device().LongRead(CommandBlock(Command::kReadCommonDataIndex, 0, 1), OvixDevice::kMaxLongReadLength, hex), 0u);
  EXPECT_EQ(hex, "01") << "an empty part ends the read";
}

// A refusal comes back as the result at once, and so does the channel's own status 4 when a later
// part is one byte over the 65536 offered.
TEST_F(LongTransferTest, LongReadStopsAtARefusedPart) {
  std::string hex;
  token.Expect({.status = 0x6A82});
  EXPECT_EQ(Device().LongRead(CommandBlock(Command::kReadResult, 0, 1), OvixDevice::kMaxLongReadLength, hex), 0x6A82u);
  EXPECT_EQ(token.sent.size(), 1u);

  token.Expect({.data = {1}});
  token.Expect({.data = std::vector<std::uint8_t>(65537)});
  EXPECT_EQ(Device().LongRead(CommandBlock(Command::kReadResult, 0, 1), OvixDevice::kMaxLongReadLength, hex), 4u)
      << "a part larger than the buffer ends the read";
}

TEST_F(LongTransferTest, LongReadNumbersWrapAndKeepEveryPartInOrder) {
  for (int i = 0; i <= 300; ++i) token.Expect({.data = {static_cast<std::uint8_t>(i)}});
  token.Expect({.status = 0xD200});
  std::string hex;
  ASSERT_EQ(Device().LongRead(CommandBlock(Command::kReadResult, 0, 1), OvixDevice::kMaxLongReadLength, hex), 0u);
  // std::iota wraps in a byte just as the scripted data does, so expected[256] is 0 again.
  std::vector<std::uint8_t> expected(301);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(HexToBytes(hex), expected);
  EXPECT_EQ(token.sent[254].p2(), 255) << "the 254th continuation";
  EXPECT_EQ(token.sent[255].p2(), 1);
}

// The second argument of QueryInvo lands in byte 3 for kind 1 but in byte 15 for kind 2. Byte 14
// is the check byte of the outgoing data, so {1, 2, 3} gives 0xA6 under both command 23 and
// command 18.
TEST_F(LongTransferTest, CommandsWithTheirOwnBlocks) {
  std::string hex;
  token.Expect({});
  token.Expect({.data = {0x42}});
  token.Expect({.status = 0xD200});
  ASSERT_EQ(Device().QueryInvo(1, 0x77, std::vector<std::uint8_t>{1, 2, 3}, hex), 0u);
  EXPECT_EQ(hex, "42");
  EXPECT_THAT(token.sent[0].block, ElementsAreArray({0xFE, 23, 1, 0x77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA6, 0}));
  EXPECT_EQ(token.sent[1].code(), 14);
  EXPECT_EQ(token.sent[1].p2(), 1);

  token.sent.clear();
  token.Expect({.status = 0x6A80});
  EXPECT_EQ(Device().QueryInvo(16, 0, {}, hex), 0x6A80u);
  EXPECT_EQ(token.sent.size(), 1u) << "a refused query request reads nothing";

  token.sent.clear();
  token.Expect({.data = {0x10}});
  token.Expect({.status = 0xD200});
  ASSERT_EQ(Device().QueryInvo(2, 0x77, {}, hex), 0u);
  EXPECT_THAT(token.sent[0].block, ElementsAreArray({0xFE, 23, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x77}));
  // Kind 2 reads with its very first exchange, whereas kind 1 writes its request and then fetches
  // the answer with command 14.
  EXPECT_EQ(token.sent[0].direction, Direction::kFromToken);

  token.sent.clear();
  const std::array<std::uint8_t, 12> selector = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  token.Expect({.data = {1}});
  token.Expect({.status = 0xD200});
  ASSERT_EQ(Device().ReadCommonData(selector, [](std::span<const std::uint8_t>) {}), 0u);
  // The selector's 12 bytes fill bytes 2 to 13 unchanged.
  EXPECT_THAT(token.sent[0].block, ElementsAreArray({0xFE, 38, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 1}));

  token.sent.clear();
  ASSERT_EQ(Device().UpdateInvoType(5, 9, std::vector<std::uint8_t>{1, 2, 3}), 0u);
  EXPECT_THAT(token.sent[0].block, ElementsAreArray({0xFE, 18, 5, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA6, 0}));
}

}  // namespace
}  // namespace ovix
