// Updating, querying and selecting invoice types, with the scripted token and the
// scripted proxy together, and the type record's entries taken on their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"
#include "ovixbase.h"
#include "proxy/message_names.h"
#include "proxy/tcp_channel.h"
#include "stock/type_record.h"
#include "support/proxy_fixture.h"
#include "support/reference_package.h"

namespace ovix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Element;
using testing::ElementNames;
using testing::ElementText;
using testing::ReplyWith;

// The eight sizes in the order of their tags, for comparing them whole.
using Sizes = std::array<std::uint8_t, 8>;
// The order is tag 0x00, 0x01, 0xFE, 0xFF with two sizes each. Sizes left out of an expected list
// are zero, so {5, 6} also states that the other six were not set.
Sizes SizesOf(const InvoiceTypeParameters& p) {
  return {p.KeyLength1,       p.IssuedLength1,     p.KeyLength2,        p.IssuedLength2,
          p.NumericCodeUnits, p.NumericCodeLength, p.CipherBlockLength, p.CipherSourceLength};
}

// A type record: the unused byte, the entry list's length L, three unused bytes, then
// the entries.
Bytes TypeRecord(std::size_t list_length, std::initializer_list<Bytes> entries) {
  // L is stored high byte first: 28 becomes 00 1C. It is given apart from the entries, so that a
  // test can make it disagree with them.
  Bytes record = {0x00, static_cast<std::uint8_t>(list_length >> 8), static_cast<std::uint8_t>(list_length), 0, 0, 0};
  for (const Bytes& entry : entries) record.insert(record.end(), entry.begin(), entry.end());
  return record;
}

// An entry is a tag, two sizes and a byte that is not used. This one sets KeyLength1 to 5 and
// IssuedLength1 to 6.
const Bytes kKeys1 = {0x00, 0x05, 0x06, 0x00};
const Bytes kKeys2 = {0x01, 0x04, 0x04, 0x00};
const Bytes kNumericCode = {0xFE, 0x04, 0x08, 0x00};
const Bytes kCipher = {0xFF, 0x14, 0x0C, 0x00};
// Tag 0x02 belongs to no size, so the two nines must not turn up in a result.
const Bytes kOtherTag = {0x02, 0x09, 0x09, 0x00};
const Sizes kAllTagged = {5, 6, 4, 4, 4, 8, 0x14, 0x0C};
// L = 28, seven entries, 34 bytes in all.
const Bytes kWellFormed = TypeRecord(28, {kKeys1, kKeys2, kNumericCode, kCipher, kOtherTag, kOtherTag, kOtherTag});

// The parameters are passed by value, so the update happens on a copy and the caller's starting
// values stay usable.
Sizes TakenFrom(const Bytes& record, InvoiceTypeParameters parameters = {}) {
  TakeTypeParameters(record, parameters);
  return SizesOf(parameters);
}

TEST(InvoiceTypeRecordTest, EntriesWithTheFourTagsSetTheirSizesAndOthersNothing) {
  EXPECT_EQ(TakenFrom(kWellFormed), kAllTagged);
  EXPECT_EQ(TakenFrom(TypeRecord(8, {kOtherTag, {0x80, 1, 2, 3}})), Sizes{});

  // Eight different values show both which sizes were replaced and whether one landed in the wrong
  // place.
  const InvoiceTypeParameters earlier{.KeyLength1 = 1, .IssuedLength1 = 2, .KeyLength2 = 3, .IssuedLength2 = 4,
                                      .NumericCodeUnits = 5, .NumericCodeLength = 6,
                                      .CipherBlockLength = 7, .CipherSourceLength = 8};
  EXPECT_EQ(TakenFrom(TypeRecord(8, {kNumericCode, kOtherTag}), earlier), (Sizes{1, 2, 3, 4, 4, 8, 7, 8}))
      << "an absent tag keeps its sizes";
  // The second 0xFF entry replaces 0x14 and 0x0C with 0x21 and 0x11, and 0x77 appears nowhere.
  EXPECT_EQ(TakenFrom(TypeRecord(8, {kCipher, {0xFF, 0x21, 0x11, 0x77}})), (Sizes{0, 0, 0, 0, 0, 0, 0x21, 0x11}))
      << "the later of two entries counts; the fourth byte never does";
}

TEST(InvoiceTypeRecordTest, OnlyWholeListedEntriesWithinTheFirst126BytesCount) {
  // The entries taken are bounded both by L and by the bytes present. L = 7 holds one whole entry
  // of four bytes, and L = 400 still yields just the two that are there.
  const struct {
    const char* what;
    Bytes record;
    Sizes sizes;
  } cases[] = {
      {"L = 7 lists one entry", TypeRecord(7, {kKeys1, kKeys2}), {5, 6}},
      {"L beyond the record", TypeRecord(400, {kKeys1, kKeys2}), {5, 6, 4, 4}},
      {"an entry cut short", TypeRecord(8, {kKeys1, {0x01, 0x04, 0x04}}), {5, 6}},
      {"a head alone", TypeRecord(0xFFFF, {}), {}},
      {"too short for L", {0x00, 0x00}, {}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(TakenFrom(c.record), c.sizes) << c.what;

  // L = 124 lists 31 entries, so it is not L that stops the reading below.
  Bytes twenty_nine_others = TypeRecord(31 * 4, {});
  for (int i = 0; i < 29; ++i) twenty_nine_others.insert(twenty_nine_others.end(), kOtherTag.begin(), kOtherTag.end());
  Bytes record = twenty_nine_others;
  record.insert(record.end(), kKeys1.begin(), kKeys1.end());
  // The head takes 6 bytes and thirty entries take 120, so the entry with tag 0x00 fills bytes 122
  // to 125, the last ones that count.
  ASSERT_EQ(record.size(), 126u);
  EXPECT_EQ(TakenFrom(record), (Sizes{5, 6})) << "the 30th entry ends the area";
  // One more entry without effect moves the tag 0x00 entry to byte 126, just outside the area, and
  // its sizes are not taken.
  twenty_nine_others.insert(twenty_nine_others.end(), kOtherTag.begin(), kOtherTag.end());
  twenty_nine_others.insert(twenty_nine_others.end(), kKeys1.begin(), kKeys1.end());
  EXPECT_EQ(TakenFrom(twenty_nine_others), Sizes{}) << "the 31st has no place in it";
}

TEST(InvoiceTypeRecordTest, AWellFormedRecordIsAsLongAsItsHeadSaysWithSevenEntries) {
  // The length claimed and the real size are chosen separately. The fill byte 0x02 forms entries
  // with a tag that sets nothing.
  auto with_length = [](std::size_t list_length, std::size_t size) {
    Bytes record = TypeRecord(list_length, {});
    record.resize(size, 0x02);
    return record;
  };
  // A record must have exactly L + 6 bytes and at least seven whole entries. L = 31 gives 37 bytes
  // and seven entries with 3 bytes over, which is allowed, while L = 24 matches its 30 bytes but
  // holds six entries.
  const struct {
    const char* what;
    Bytes record;
    bool well_formed;
  } cases[] = {
      {"L = 28, 34 bytes", kWellFormed, true},
      {"a remainder of 3 after seven entries", with_length(31, 37), true},
      {"a long record that says so", with_length(4090, 4096), true},
      {"L = 24: six entries", with_length(24, 30), false},
      {"two bytes more than L says", with_length(28, 36), false},
      {"one byte less than L says", with_length(28, 33), false},
      {"L = 0, 6 bytes", with_length(0, 6), false},
      {"shorter than the head", {0x00, 0x00, 0x1C, 0x00, 0x00}, false},
      {"nothing", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWellFormedTypeRecord(c.record), c.well_formed) << c.what;
}

// What a block carried into the token: code, bytes 2 and 3, and the data phase.
struct Carried {
  int code = 0;
  int byte2 = 0;
  int byte3 = 0;
  Bytes data;
  // ElementsAre compares with this operator, so a difference in any field fails the test.
  bool operator==(const Carried&) const = default;
};
// GoogleTest finds this function through the type's namespace and uses it to show a failed
// comparison with the data in hex.
void PrintTo(const Carried& carried, std::ostream* os) {
  *os << "{" << carried.code << ", " << carried.byte2 << ", " << carried.byte3 << ", " << BytesToHex(carried.data)
      << "}";
}

// Command 6 asks for 16 random bytes. It reads from the token, so its data phase is empty here.
const Carried kRandomRequest{.code = 6, .byte2 = 16};
const std::string kCiphertext = "C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0";
// The string above must be initialised first, so the order of the two definitions matters.
const Bytes kCipherBytes = HexToBytes(kCiphertext);
// The caller's "a1B2c3" as the proxy sees it: upper case in whole 16-byte blocks.
const std::string kTextOnWire = "A1B2C3" "80808080808080808080808080";

// What the last error holds before each test.
constexpr std::uint32_t kEarlierStatus = 0x1234;

class InvoiceTypeTest : public testing::ProxyTest {
 protected:
  // The earlier status is set after the token is opened, so that ExpectNothingExchanged can rely
  // on finding it.
  void SetUp() override {
    ProxyTest::SetUp();
    OpenToken();
    SetLastError(kEarlierStatus);
  }
  // The recorded selection is cleared after each test, so that one test's type and sizes do not
  // reach the next.
  void TearDown() override {
    Device().RecordSelectedInvoiceType(kNoInvoiceTypeSelected, {});
    ProxyTest::TearDown();
  }

  // Each exchange is reduced to the four values of a Carried, so whole command sequences can be
  // compared at once. The at() calls throw on a block that is too short instead of reading past
  // it.
  std::vector<Carried> TokenReceived() const {
    std::vector<Carried> received;
    for (const auto& sent : token.sent) {
      received.push_back({sent.code(), sent.block.at(2), sent.block.at(3), sent.data});
    }
    return received;
  }
  std::vector<std::string> ProxyRoots() const {
    std::vector<std::string> roots;
    for (const std::string& request : proxy.requests()) roots.push_back(ElementNames(request).at(0));
    return roots;
  }

  // Queues one encryption result. Where a secure command follows, this call must come before
  // TransformsPackage, because the proxy gives its answers in order.
  void Encrypts(const std::string& ciphertext) {
    proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, ciphertext)}));
  }
  // The proxy of these tests hands the package back as it came, so that command 13
  // shows it exactly.
  Bytes TransformsPackage(const Bytes& header, const Bytes& data) {
    // The package is returned so that the test can compare it with the secure command request and
    // with the start of command 13.
    const Bytes package = testing::ReferencePackage(0x56, header, data);
    token.Expect({.data = testing::kTokenRandom});
    proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, BytesToHex(package))}));
    return package;
  }

  // The one "数据加密" request: for the open token, under key 3000, without factor.
  void ExpectEncryptionOf(std::string_view data_on_wire) const {
    // This looks at the first request, so it fits tests whose encryption comes before any other
    // request.
    const std::string request = proxy.requests().at(0);
    EXPECT_EQ(ElementNames(request).at(0), gbk::kDataEncryption);
    EXPECT_EQ(ElementText(request, gbk::kKeyId), "3000");
    EXPECT_EQ(ElementText(request, gbk::kDiskNumber), testing::kOpenTokenWireDisk);
    EXPECT_EQ(ElementText(request, gbk::kData), data_on_wire);
    EXPECT_EQ(ElementText(request, gbk::kFactor), "");
  }

  // The last error is compared too, so a refusal that replaced it would fail here.
  void ExpectNothingExchanged() const {
    EXPECT_THAT(TokenReceived(), IsEmpty());
    EXPECT_THAT(ProxyRoots(), IsEmpty());
    EXPECT_EQ(LastError(), kEarlierStatus);
  }
};

// The first argument is a copy, so constants such as kWellFormed can be extended without being
// changed.
Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST_F(InvoiceTypeTest, UpdateModesZeroAndTwoSendTheCallersBytes) {
  // Mode 0 uses command 13, and the type 0x15 does not appear in it. Mode 2 uses command 18 with
  // the type in byte 2.
  ASSERT_EQ(OX_UpdateInvoType(0, 0x15, 0, "a1B2c3"), 0);
  // The low bytes are mode 2, type 0x15 and 0. The five digits "a1B2c" end in half a byte, which
  // is filled with a zero to 0xC0.
  ASSERT_EQ(OX_UpdateInvoType(0x202, 0x115, 0x100, "a1B2c"), 0) << "the low bytes count";
  EXPECT_THAT(TokenReceived(),
              ElementsAre(Carried{13, 0, 0, {0xA1, 0xB2, 0xC3}}, Carried{18, 0x15, 0, {0xA1, 0xB2, 0xC0}}));
  // A successful command replaces the earlier status with 0.
  EXPECT_EQ(LastError(), 0u);
  EXPECT_THAT(ProxyRoots(), IsEmpty());

  token.sent.clear();
  // 131072 digits make 65536 bytes, the largest text accepted, and they are not split.
  ASSERT_EQ(OX_UpdateInvoType(2, 7, 0, std::string(131072, 'b').c_str()), 0);
  EXPECT_THAT(TokenReceived(), ElementsAre(Carried{18, 7, 0, Bytes(65536, 0xBB)})) << "one exchange";
}

TEST_F(InvoiceTypeTest, UpdateModeOneRunsTheCiphertextBehindAType18Package) {
  Encrypts(kCiphertext);
  // The header holds 0x12, which is command 18, then the type and the third argument: what mode 3
  // puts into the block directly.
  const Bytes package = TransformsPackage({0x12, 0x15, 0x00}, kCipherBytes);
  ASSERT_EQ(OX_UpdateInvoType(1, 0x15, 0, "a1B2c3"), 0);

  EXPECT_THAT(ProxyRoots(), ElementsAre(gbk::kDataEncryption, gbk::kSecureCommand));
  ExpectEncryptionOf(kTextOnWire);
  EXPECT_EQ(ElementText(proxy.requests().at(1), gbk::kData), BytesToHex(package));
  // The random request comes before command 13, which carries the package and then the ciphertext.
  EXPECT_THAT(TokenReceived(), ElementsAre(kRandomRequest, Carried{13, 0, 0, Joined(package, kCipherBytes)}));
}

TEST_F(InvoiceTypeTest, UpdateModeOneWithoutDataPackagesNothingAndAsksOnlyForTheSecureCommand) {
  // The third argument 0x101 counts as 1. With that value an empty text is accepted, and the
  // package is built over no data.
  const Bytes package = TransformsPackage({0x12, 0x15, 0x01}, {});
  ASSERT_EQ(package.size(), 512u);
  ASSERT_EQ(OX_UpdateInvoType(1, 0x15, 0x101, ""), 0);
  EXPECT_THAT(ProxyRoots(), ElementsAre(gbk::kSecureCommand));
  EXPECT_EQ(ElementText(proxy.requests().at(0), gbk::kData), BytesToHex(package));
  // Nothing follows the package, so command 13 carries just its 512 bytes.
  EXPECT_THAT(TokenReceived(), ElementsAre(kRandomRequest, Carried{13, 0, 0, package}));
}

TEST_F(InvoiceTypeTest, UpdateModeThreeSendsTheCiphertextWithCommand18) {
  Encrypts(kCiphertext);
  ASSERT_EQ(OX_UpdateInvoType(3, 0x15, 0, "a1B2c3"), 0);
  ExpectEncryptionOf(kTextOnWire);
  // With 2 as the third argument the text is ignored: command 18 goes out with an empty data phase
  // and the 2 in byte 3.
  ASSERT_EQ(OX_UpdateInvoType(3, 0x16, 2, "ignored"), 0);
  EXPECT_EQ(proxy.requests().size(), 1u) << "no data asks the proxy for nothing";
  EXPECT_THAT(TokenReceived(), ElementsAre(Carried{18, 0x15, 0, kCipherBytes}, Carried{18, 0x16, 2, {}}));
}

TEST_F(InvoiceTypeTest, UpdateRefusesBeforeAnyExchange) {
  const std::string too_long(131073, '0');
  const struct {
    int mode;
    int second;
    const char* text;
  } refused[] = {
      {0, 1, "00"}, {2, 1, "00"}, {2, 0x101, ""},  {0, 0, too_long.c_str()}, {2, 0, too_long.c_str()},
      {1, 0, ""},   {3, 0, ""},   {1, 0, nullptr}, {7, 0, nullptr},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(OX_UpdateInvoType(r.mode, 0x15, r.second, r.text), -3) << r.mode << "/" << r.second;
  }
  // Given a text, the same mode 7 returns 0, so the null check comes before the mode is looked at.
  EXPECT_EQ(OX_UpdateInvoType(7, 0x15, 0, "A1B2C3"), 0) << "an unknown mode does nothing";
  EXPECT_EQ(OX_UpdateInvoType(4, 0x15, 1, ""), 0);
  ExpectNothingExchanged();

  ForgetToken();
  // Without a token the answer is -2, although the null text alone would give -3.
  EXPECT_EQ(OX_UpdateInvoType(1, 0x15, 0, nullptr), -2);
}

TEST_F(InvoiceTypeTest, UpdateFailures) {
  for (int mode : {1, 3}) {
    // Both modes encrypt before they turn to the token, so a proxy error ends mode 1 ahead of its
    // random request.
    proxy.Expect(ReplyWith({Element(gbk::kError, "1f")}));
    EXPECT_EQ(OX_UpdateInvoType(mode, 0x15, 0, "A1B2C3"), -4) << mode;
    EXPECT_EQ(LastError(), 0x1Fu);
    // One character over the limit counts as an incomplete reply, not as a ciphertext to be cut.
    Encrypts(std::string(65536, 'A'));
    EXPECT_EQ(OX_UpdateInvoType(mode, 0x15, 0, "A1B2C3"), -4) << "a ciphertext over 65535 characters";
    EXPECT_EQ(LastError(), kProxyReplyIncomplete);
  }
  EXPECT_THAT(TokenReceived(), IsEmpty()) << "a proxy failure sends nothing to the token";

  // A text of two chunks, whose results together make the 65535 characters taken.
  Encrypts(std::string(32768, 'A'));
  // 32768 and 32767 add up to 65535. The limit applies to the joined results, not to one chunk.
  Encrypts(std::string(32767, 'A'));
  token.Expect({.status = 0x6A80});
  // Ten digits beyond 16384 are enough to start a second chunk.
  EXPECT_EQ(OX_UpdateInvoType(3, 0x15, 0, std::string(16384 + 10, '5').c_str()), -1);
  EXPECT_EQ(LastError(), 0x6A80u);
  Bytes accepted(32768, 0xAA);
  // The odd last digit fills the high half of byte 32768, so it arrives as 0xA0 and not 0xAA.
  accepted.back() = 0xA0;
  EXPECT_EQ(token.sent.back().data, accepted);

  token.Expect({.status = 0x6985});
  // There is no data to encrypt, so the random request is the first exchange and meets the
  // scripted refusal.
  EXPECT_EQ(OX_UpdateInvoType(1, 0x15, 1, ""), -1) << "the random request refused";
  EXPECT_EQ(LastError(), 0x6985u);
  token.Expect({.status = 0x6A81});
  EXPECT_EQ(OX_UpdateInvoType(2, 0x15, 0, "00"), -1);
  EXPECT_EQ(LastError(), 0x6A81u);
  token.Expect({.status = 0x6A82});
  EXPECT_EQ(OX_UpdateInvoType(0, 0x15, 0, "00"), -1);
  EXPECT_EQ(LastError(), 0x6A82u);
}

TEST_F(InvoiceTypeTest, UpdateLeavesTheSelectionAlone) {
  // The updated type is the selected one, and its recorded sizes still stay as they are. They
  // change when a type is selected.
  Device().RecordSelectedInvoiceType(3, {.KeyLength1 = 9});
  ASSERT_EQ(OX_UpdateInvoType(2, 3, 0, "00"), 0);
  EXPECT_EQ(Device().Snapshot().invoice_type, 3);
  EXPECT_EQ(SizesOf(Device().Snapshot().type_parameters), (Sizes{9}));
}

TEST_F(InvoiceTypeTest, QueryReadsWhatTheTokenKnowsOfItsTypes) {
  // The 256 bytes take each value from 0x00 to 0xFF once, so the hex of every byte value is
  // checked.
  Bytes information(256);
  for (std::size_t i = 0; i < information.size(); ++i) information[i] = static_cast<std::uint8_t>(i);
  // Two digits for each of 256 bytes, plus the NUL.
  char out[513];
  token.Expect({.data = information});
  ASSERT_EQ(OX_QueryInvoType(out), 0);
  EXPECT_EQ(out, BytesToHex(information));
  EXPECT_EQ(std::strlen(out), 512u);
  ASSERT_EQ(token.sent.size(), 1u);
  EXPECT_EQ(token.sent[0].code(), 19);
  EXPECT_EQ(token.sent[0].p1(), 0);
  EXPECT_EQ(token.sent[0].direction, Direction::kFromToken);
  EXPECT_EQ(token.sent[0].offered, 256u);
}

TEST_F(InvoiceTypeTest, QueryRefusals) {
  char out[16] = "untouched";
  // A null buffer is refused before the token is asked.
  EXPECT_EQ(OX_QueryInvoType(nullptr), -3);
  ExpectNothingExchanged();

  token.Expect({.status = 0x6A83});
  EXPECT_EQ(OX_QueryInvoType(out), -1);
  EXPECT_EQ(LastError(), 0x6A83u);
  EXPECT_STREQ(out, "untouched");

  ForgetToken();
  EXPECT_EQ(OX_QueryInvoType(nullptr), -2);
}

TEST_F(InvoiceTypeTest, SelectSendsTheTypeThenReadsItsRecord) {
  // The record may have up to 4096 bytes, so the caller's buffer needs 8192 digits and the NUL.
  char out[8193];
  // The empty answer accepts command 20, and the second one is the record read by command 17. The
  // two must be queued in this order.
  token.Expect({});
  token.Expect({.data = kWellFormed});
  ASSERT_EQ(OX_SelectInvoType(0x104, out), 0);

  EXPECT_THAT(TokenReceived(), ElementsAre(Carried{20, 4, 0, {}}, Carried{17, 0xC0, 0, {}}));
  EXPECT_EQ(token.sent[0].direction, Direction::kToToken);
  EXPECT_EQ(token.sent[1].direction, Direction::kFromToken);
  EXPECT_EQ(token.sent[1].offered, 4096u);
  EXPECT_EQ(out, BytesToHex(kWellFormed));
  // The record has 34 bytes: 6 for the head and 28 for the seven entries.
  EXPECT_EQ(std::strlen(out), 68u);
  EXPECT_EQ(LastError(), 0u);
  EXPECT_EQ(Device().Snapshot().invoice_type, 4);
  EXPECT_EQ(SizesOf(Device().Snapshot().type_parameters), kAllTagged);
}

// The check comes last: the record's hex is already in the buffer, and the type and sizes are
// recorded, when the call returns -1.
TEST_F(InvoiceTypeTest, SelectOfAMalformedRecordSetsEverythingAndFailsTheCheck) {
  const struct {
    const char* what;
    Bytes record;
  } malformed[] = {
      {"six entries", TypeRecord(24, {kKeys1, kKeys2, kNumericCode, kCipher, kOtherTag, kOtherTag})},
      {"two bytes beyond L", Joined(kWellFormed, {0x00, 0x00})},
  };
  for (const auto& m : malformed) {
    // Without this reset the second case could pass on the type and sizes left by the first.
    Device().RecordSelectedInvoiceType(kNoInvoiceTypeSelected, {});
    char out[8193] = "untouched";
    token.Expect({});
    token.Expect({.data = m.record});
    EXPECT_EQ(OX_SelectInvoType(6, out), -1) << m.what;
    EXPECT_EQ(LastError(), kStatusReplyCheckFailed) << m.what;
    EXPECT_EQ(out, BytesToHex(m.record)) << m.what;
    EXPECT_EQ(Device().Snapshot().invoice_type, 6) << m.what;
    EXPECT_EQ(SizesOf(Device().Snapshot().type_parameters), kAllTagged) << m.what;
  }
}

TEST_F(InvoiceTypeTest, SelectTakesARecordAsLongAsTheBufferOffered) {
  // L = 4090 plus the head makes 4096 bytes, exactly the size offered. The fill of 0x02 forms
  // entries that set nothing, so just the first entry counts.
  Bytes record = TypeRecord(4090, {kKeys1});
  record.resize(4096, 0x02);
  // The buffer is full of 'x', so a missing terminator would make the text compared below too
  // long.
  std::vector<char> out(8193, 'x');
  token.Expect({});
  token.Expect({.data = record});
  ASSERT_EQ(OX_SelectInvoType(1, out.data()), 0);
  EXPECT_EQ(std::string(out.data()), BytesToHex(record));
  EXPECT_EQ(SizesOf(Device().Snapshot().type_parameters), (Sizes{5, 6}));
}

TEST_F(InvoiceTypeTest, SelectRefusals) {
  const InvoiceTypeParameters earlier{.KeyLength1 = 9, .CipherSourceLength = 3};
  // A selection made earlier lets the test see which part of it each kind of failure replaces.
  Device().RecordSelectedInvoiceType(2, earlier);
  char out[16] = "untouched";
  EXPECT_EQ(OX_SelectInvoType(5, nullptr), -3);
  ExpectNothingExchanged();

  token.Expect({.status = 0x6A86});
  EXPECT_EQ(OX_SelectInvoType(5, out), -1) << "the select command refused";
  EXPECT_EQ(LastError(), 0x6A86u);
  EXPECT_THAT(TokenReceived(), ElementsAre(Carried{20, 5, 0, {}})) << "no record read follows";
  // Command 20 was refused, so the earlier type 2 is still the selected one.
  EXPECT_EQ(Device().Snapshot().invoice_type, 2);

  token.Expect({});
  token.Expect({.status = 0x6A88});
  EXPECT_EQ(OX_SelectInvoType(5, out), -1) << "the record read refused";
  EXPECT_EQ(LastError(), 0x6A88u);
  // The token accepted the type, so it is recorded although its record could not be read.
  EXPECT_EQ(Device().Snapshot().invoice_type, 5);

  token.Expect({});
  // The reply is one byte longer than the 4096 offered. It is refused as a whole, not cut to fit.
  token.Expect({.data = Bytes(4097, 0x00)});
  EXPECT_EQ(OX_SelectInvoType(7, out), -1) << "a record longer than the buffer offered";
  EXPECT_EQ(LastError(), kStatusReplyTooLong);
  EXPECT_EQ(Device().Snapshot().invoice_type, 7);

  // Sizes change only together with a record that was read, so after these failures the type is 7
  // while the sizes are still those recorded with type 2.
  EXPECT_EQ(SizesOf(Device().Snapshot().type_parameters), SizesOf(earlier));
  EXPECT_STREQ(out, "untouched");

  ForgetToken();
  EXPECT_EQ(OX_SelectInvoType(5, nullptr), -2);
}

}  // namespace
}  // namespace ovix
