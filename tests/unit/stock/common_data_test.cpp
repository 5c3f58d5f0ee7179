// The token's store of common data: writing an item, reading the index and an item.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "ovixbase.h"
#include "support/proxy_fixture.h"

namespace ovix {
namespace {

using testing::SentExchange;
using Bytes = std::vector<std::uint8_t>;

// The 24 hex digits mix lower and upper case, so the tests also show that both decode to the same
// twelve bytes.
constexpr char kKey[] = "0102030405060708090a0B0C";
const Bytes kKeyBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

class CommonDataTest : public testing::ProxyTest {
 protected:
  void SetUp() override {
    ProxyTest::SetUp();
    OpenToken();
  }

  // The token's item or index in parts; the read ends as a finished long read does.
  void AnswerParts(const std::vector<Bytes>& parts) {
    // A read of N parts takes N + 1 exchanges, because the status 0xD200 comes in an answer of its
    // own after the last part.
    for (const Bytes& part : parts) token.Expect({.data = part});
    token.Expect({.status = 0xD200});
  }

  // Both reads into `out`, each with the block that starts it.
  struct Read {
    const char* name;
    // The function captures the fixture and writes into its `out`, so a test can look there after
    // either read.
    std::function<int()> run;
    Bytes first_block;
  };
  // The starting block holds 0xFE, the command code (37 for the index, 38 for an item), then
  // twelve bytes that are the key for an item and zero for the index.
  std::vector<Read> Reads() {
    return {
        {"index", [this] { return OX_ReadCommonDataIndex(out); },
         {0xFE, 37, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"item", [this] { return OX_ReadCommonData(kKey, out); },
         {0xFE, 38, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 1}},
    };
  }

  // The text is a marker: a refused or failed read must leave it in place.
  char out[256] = "untouched";
};

TEST_F(CommonDataTest, WriteSendsTheKeyBytesThenTheCharactersAsTheyAre) {
  struct Case {
    std::string text;
    Bytes data;
  };
  // The key alone is a valid item without data. Behind the key nothing is decoded as hex: the
  // character '0' goes out as 0x30, and bytes above 0x7F pass unchanged.
  const Case cases[] = {
      {std::string(kKey) + "abc", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x61, 0x62, 0x63}},
      {kKey, kKeyBytes},
      {std::string(kKey) + "\xB0\xA1 0", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xB0, 0xA1, 0x20, 0x30}},
  };
  for (const Case& c : cases) {
    // The token's list of exchanges keeps growing, so it is emptied before each case to make index
    // 0 mean this case's command.
    token.sent.clear();
    ASSERT_EQ(OX_WriteCommonData(c.text.c_str()), 0) << c.text;
    ASSERT_EQ(token.sent.size(), 1u);
    EXPECT_EQ(token.sent[0].code(), 36);
    EXPECT_EQ(token.sent[0].p1(), 0);
    EXPECT_EQ(token.sent[0].p2(), 0);
    EXPECT_EQ(token.sent[0].data, c.data) << c.text;
  }
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(CommonDataTest, WriteOfALargeItemIsALongWriteWhoseFirstPartMustBeFullyAccepted) {
  // The key decodes to 12 bytes, which makes 65548 bytes in all. The first exchange takes 65536 of
  // them, key included, and the last 12 'z' are left for command 32.
  const std::string text = kKey + std::string(65536, 'z');
  ASSERT_EQ(OX_WriteCommonData(text.c_str()), 0);
  ASSERT_EQ(token.sent.size(), 2u);
  EXPECT_EQ(token.sent[0].code(), 36);
  EXPECT_EQ(token.sent[0].p2(), 1);
  EXPECT_EQ(token.sent[0].data.size(), 65536u);
  EXPECT_EQ(token.sent[1].code(), 32);
  EXPECT_EQ(token.sent[1].p2(), 0);
  EXPECT_EQ(token.sent[1].data, Bytes(12, 'z'));

  // Other commands go on after 0xD201; this one ends there.
  for (std::uint16_t status : {0xD201, 0x6A80}) {
    // With either status the call fails, the status becomes the last error, and the second part is
    // not sent.
    token.sent.clear();
    token.Expect({.status = status});
    EXPECT_EQ(OX_WriteCommonData(text.c_str()), -1) << status;
    EXPECT_EQ(LastError(), status);
    EXPECT_EQ(token.sent.size(), 1u);
  }
}

TEST_F(CommonDataTest, WriteRefusesATextShorterThanTheKey) {
  // The planted value shows that a refusal for bad arguments does not touch the last error.
  SetLastError(0x1234);
  EXPECT_EQ(OX_WriteCommonData(std::string(kKey, 23).c_str()), -3);
  EXPECT_EQ(OX_WriteCommonData(""), -3);
  EXPECT_EQ(OX_WriteCommonData(nullptr), -3);
  EXPECT_TRUE(token.sent.empty());
  EXPECT_EQ(LastError(), 0x1234u);
}

TEST_F(CommonDataTest, ReadsAreLongReadsStartedByTheirOwnBlock) {
  for (const Read& read : Reads()) {
    token.sent.clear();
    // Two parts make three exchanges: the starting block already brings the first part, and
    // command 31 fetches the second part and the end status.
    AnswerParts({{0x41, 0x42}, {0x43}});
    ASSERT_EQ(read.run(), 0) << read.name;
    ASSERT_EQ(token.sent.size(), 3u);
    EXPECT_EQ(token.sent[0].block, read.first_block) << read.name;
    EXPECT_EQ(token.sent[1].code(), 31);
    EXPECT_EQ(token.sent[1].p2(), 2);
    EXPECT_EQ(token.sent[2].p2(), 3);
    for (const SentExchange& exchange : token.sent) {
      EXPECT_EQ(exchange.direction, Direction::kFromToken);
      EXPECT_EQ(exchange.offered, 65536u);
    }
  }
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(CommonDataTest, IndexIsTheHexOfEveryPart) {
  AnswerParts({{0x01, 0xAB}, {0xCD}});
  ASSERT_EQ(OX_ReadCommonDataIndex(out), 0);
  EXPECT_STREQ(out, "01ABCD");

  // Parts around the hex encoder's blocks of sixteen bytes, written exactly into `out`.
  Bytes all;
  std::vector<Bytes> parts;
  // The parts add up to 80 bytes, or 160 digits, which fit in `out` with the NUL. They start at
  // offsets 0, 1, 16, 32 and 49, on and off a multiple of sixteen.
  for (std::size_t length : {1, 15, 16, 17, 31}) {
    Bytes part(length);
    // `all` grows only after the part is filled, so its size is the part's start offset here. The
    // second part begins with 7, then 20, and a lost or swapped byte would change the hex.
    for (std::uint8_t& byte : part) byte = static_cast<std::uint8_t>(all.size() * 7 + (&byte - part.data()) * 13);
    all.insert(all.end(), part.begin(), part.end());
    parts.push_back(part);
  }
  // Filling with '#' makes a write beyond the terminator visible.
  std::memset(out, '#', sizeof out);
  AnswerParts(parts);
  ASSERT_EQ(OX_ReadCommonDataIndex(out), 0);
  EXPECT_EQ(std::string(out, 2 * all.size()), BytesToHex(all));
  EXPECT_EQ(out[2 * all.size()], '\0');
  EXPECT_EQ(out[2 * all.size() + 1], '#') << "nothing is written past the NUL";

  AnswerParts({Bytes{}});
  ASSERT_EQ(OX_ReadCommonDataIndex(out), 0);
  EXPECT_STREQ(out, "") << "an empty index";
}

TEST_F(CommonDataTest, ItemIsTheTextOfItsPartsUpToTheFirstZeroByte) {
  struct Case {
    std::vector<Bytes> parts;
    const char* text;
  };
  // The zero byte ends the text even when more parts follow, as in the fifth case, while an empty
  // part ends nothing, as in the last.
  const Case cases[] = {
      {{{0x41, 0x42, 0x00, 0x43}}, "AB"},
      {{{0x41, 0x42}, {0x43, 0x00, 0x44}}, "ABC"},
      {{{0xB0, 0xA1, 0x31}}, "\xB0\xA1" "1"},
      {{{0x00, 0x41}}, ""},
      {{{0x41, 0x00}, {0x42, 0x43}}, "A"},
      {{{}, {0x41}}, "A"},
  };
  for (const Case& c : cases) {
    std::memset(out, '#', sizeof out);
    AnswerParts(c.parts);
    ASSERT_EQ(OX_ReadCommonData(kKey, out), 0) << c.text;
    EXPECT_STREQ(out, c.text);
    // For the text "A" this looks at out[2], behind the NUL, where a copied 0x42 would show.
    EXPECT_EQ(out[std::strlen(c.text) + 1], '#') << "nothing of the item beyond its zero byte is written";
  }
}

TEST_F(CommonDataTest, ItemKeyMustBe24Characters) {
  SetLastError(0x1234);
  // The lengths are 23, 25 and 0. The write takes a longer text because its data follows the key,
  // but here the key stands alone.
  for (const std::string& key : {std::string(kKey, 23), kKey + std::string("0"), std::string()}) {
    EXPECT_EQ(OX_ReadCommonData(key.c_str(), out), -3) << key;
  }
  EXPECT_EQ(OX_ReadCommonData(nullptr, out), -3);
  EXPECT_EQ(OX_ReadCommonData(kKey, nullptr), -3);
  EXPECT_EQ(OX_ReadCommonDataIndex(nullptr), -3);
  EXPECT_TRUE(token.sent.empty());
  EXPECT_EQ(LastError(), 0x1234u);
  EXPECT_STREQ(out, "untouched");
}

TEST_F(CommonDataTest, FailedReadsLeaveTheBufferAsItWas) {
  for (const Read& read : Reads()) {
    token.sent.clear();
    token.Expect({.status = 0x6A82});
    EXPECT_EQ(read.run(), -1) << read.name;
    EXPECT_EQ(LastError(), 0x6A82u);
    EXPECT_EQ(token.sent.size(), 1u);

    // The first part arrives and the continuation is refused. The marker must survive this too, so
    // a received part may not reach `out` before the whole read has succeeded.
    token.Expect({.data = {0x41}});
    token.Expect({.status = 0x6F00});
    EXPECT_EQ(read.run(), -1) << read.name << ": a refused continuation";
    EXPECT_EQ(LastError(), 0x6F00u);
    EXPECT_STREQ(out, "untouched") << read.name;
  }
}

}  // namespace
}  // namespace ovix
