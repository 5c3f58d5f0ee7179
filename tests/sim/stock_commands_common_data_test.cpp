// The common data store: items by 12-byte key, written, listed in key order and read.
#include <gtest/gtest.h>

#include "invoice_commands_fixture.h"

namespace ovix::sim::token {
namespace {

// Exercises the store through its write, index and read commands, first as a life cycle of write,
// replace and delete, then at its limits. Write puts the key in front of the content as one piece
// of data, while ReadItem has to lay the key out inside the command block itself. Each test builds
// on the items written earlier in it, so the order of its steps matters.
constexpr std::uint8_t kLongReadStart = 1;

class StockCommandsCommonDataTest : public InvoiceCommandsTest {
 protected:
  // Keys differ only in the last byte, so that byte alone decides their order in the index.
  static Bytes ItemKey(std::uint8_t last) {
    Bytes key = *FromHex("0102030405060708090A0B00");
    key.back() = last;
    return key;
  }
  std::uint16_t Write(const Bytes& key, const Bytes& content) {
    Bytes data = key;
    Append(data, content);
    return Run(WriteCommonData, 36, 0, data).status;
  }
  Answer ReadItem(const Bytes& key, std::uint8_t p2 = kLongReadStart) {
    Command command;
    command.code = 38;
    command.p1 = key[0];
    command.p2 = p2;
    command.block[0] = 0xFE;
    command.block[1] = 38;
    // The twelve key bytes fill block bytes 2 to 13; p1 repeats the first of them.
    std::copy(key.begin(), key.end(), command.block.begin() + 2);
    command.block[15] = p2;
    command.direction = Direction::kFromToken;
    return Execute(ReadCommonData, command);
  }
  Answer Index(std::uint8_t p2 = kLongReadStart) { return Read(ReadCommonDataIndex, 37, 0, {.p2 = p2}); }
};

TEST_F(StockCommandsCommonDataTest, ItemsRoundTripAndAreIndexedInKeyOrder) {
  EXPECT_EQ(Index().data, *FromHex("0000"));
  ASSERT_EQ(Write(ItemKey(9), Bytes{'h', 'e', 'l', 'l', 'o'}), kDone);
  ASSERT_EQ(Write(ItemKey(2), Bytes{'x', 'y'}), kDone);
  Answer index = Index();
  EXPECT_TRUE(index.long_read);
  // A two-byte count, then for each item its key and a four-byte content length. Key 9 was written
  // first but comes second.
  EXPECT_EQ(index.data, Hex("0002 0102030405060708090A0B02 00000002 0102030405060708090A0B09 00000005"));

  Answer item = ReadItem(ItemKey(9));
  EXPECT_TRUE(item.long_read);
  EXPECT_EQ(item.data, Bytes({'h', 'e', 'l', 'l', 'o'}));
  ASSERT_EQ(Write(ItemKey(9), Bytes{'!'}), kDone);
  EXPECT_EQ(ReadItem(ItemKey(9)).data, Bytes{'!'});

  ASSERT_EQ(Write(ItemKey(9), {}), kDone) << "empty content deletes";
  EXPECT_EQ(ReadItem(ItemKey(9)).status, kNotFound);
  EXPECT_EQ(Write(ItemKey(9), {}), kNotFound);
  EXPECT_EQ(Index().data, Hex("0001 0102030405060708090A0B02 00000002"));
}

TEST_F(StockCommandsCommonDataTest, RefusesWhatTheStoreCannotTake) {
  EXPECT_EQ(Run(WriteCommonData, 36, 0, Bytes(11, 1)).status, kWrongLength);
  EXPECT_EQ(Run(WriteCommonData, 36, 1, ItemKey(1)).status, kWrongParameter);
  // The limit applies to the content alone, since Write adds the twelve key bytes on top.
  EXPECT_EQ(Write(ItemKey(1), Bytes((1 << 20) + 1, 'a')), kNoRoom);
  EXPECT_EQ(Write(ItemKey(1), Bytes(1 << 20, 'a')), kDone) << "1 MiB exactly";
  EXPECT_EQ(Index(0).status, kWrongParameter);
  EXPECT_EQ(ReadItem(ItemKey(1), 0).status, kWrongParameter);

  // Adds 255 keys ending in 00 to the one item already stored, ItemKey(1), which makes 256.
  // ItemKey(2) would be the 257th.
  for (int item = 1; item < 256; ++item) {
    Bytes key = ItemKey(0);
    key[0] = static_cast<std::uint8_t>(item);
    ASSERT_EQ(Write(key, Bytes{1}), kDone);
  }
  EXPECT_EQ(Write(ItemKey(2), Bytes{1}), kNoRoom);
  EXPECT_EQ(Write(ItemKey(1), Bytes{2}), kDone) << "an item that is there can change";
}

}  // namespace
}  // namespace ovix::sim::token
