#include "invoice/invoice_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/hex_text.h"

namespace ovix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

constexpr InvoiceTypeParameters kCodes{.NumericCodeUnits = 4,
                                       .NumericCodeLength = 2,
                                       .CipherBlockLength = 12,
                                       .CipherSourceLength = 2};
constexpr InvoiceTypeParameters kNoCodes{};

// What the codes of a record built with the defaults below render to with kCodes and
// type 4: lead 04, numeric code 0x0100, and the cipher source 12 34 under the header
// 01c400 (kind value 0, issue date 2020-04-13, identity 12 34 56 78 90 12, empty texts).
constexpr std::string_view kNumericText = "04000256";
constexpr std::string_view kCipherText = "04123401<4000346<503346/";

// The body bytes before the codes: record bytes 7 to 142 and `items` more.
Bytes Fields(std::size_t items = 0) {
  Bytes fields(136 + items, 0x5A);
  const auto put = [&fields](std::size_t record_offset, Bytes bytes) {
    std::ranges::copy(bytes, fields.begin() + (record_offset - 7));
  };
  put(7, {0x20, 0x20, 0x04, 0x13});
  put(23, Bytes(12, 0));
  put(75, Bytes(20, 0));
  put(95, {0});
  put(127, {0x04});
  put(129, {0x12, 0x34, 0x56, 0x78, 0x90, 0x12});
  return fields;
}

// A trailer that holds `extension` under the length field `length`, then `zeros` zero
// bytes and `padding` more bytes of 0x77.
Bytes Trailer(std::uint16_t length, std::string_view extension, std::size_t zeros = 10,
              std::size_t padding = 0) {
  Bytes trailer(2 + extension.size() + zeros + padding, 0);
  trailer[0] = static_cast<std::uint8_t>(length >> 8);
  trailer[1] = static_cast<std::uint8_t>(length);
  std::ranges::copy(extension, trailer.begin() + 2);
  std::fill(trailer.end() - static_cast<std::ptrdiff_t>(padding), trailer.end(), 0x77);
  return trailer;
}

struct Record {
  std::uint8_t kind = 1;
  Bytes fields = Fields();
  Bytes code = {0x01, 0x00};
  Bytes source = {0x12, 0x34};
  Bytes trailer = Trailer(0xFFFF, "", 0, 510);
  std::optional<std::uint32_t> body_length;     // else the body's size
  std::optional<std::uint16_t> trailer_length;  // else the trailer's size

  std::uint32_t BodySize() const {
    return static_cast<std::uint32_t>(fields.size() + code.size() + source.size() + trailer.size());
  }
  std::size_t CodesAt() const { return 14 + 2 * fields.size(); }

  std::string Hex() const {
    const std::uint32_t n = body_length.value_or(BodySize());
    const std::uint16_t t = trailer_length.value_or(static_cast<std::uint16_t>(trailer.size()));
    Bytes bytes = {0xAB,
                   0xCD,
                   kind,
                   static_cast<std::uint8_t>(n >> 24),
                   static_cast<std::uint8_t>(n >> 16),
                   static_cast<std::uint8_t>(n >> 8),
                   static_cast<std::uint8_t>(n)};
    bytes.insert(bytes.end(), fields.begin(), fields.end());
    bytes[141] = static_cast<std::uint8_t>(t >> 8);
    bytes[142] = static_cast<std::uint8_t>(t);
    for (const Bytes* part : {&code, &source, &trailer}) {
      bytes.insert(bytes.end(), part->begin(), part->end());
    }
    return BytesToHex(bytes);
  }
};

// The rewritten form of a record's hex text: its head with the new body length, its
// fields with the extension length in place of the trailer length, the rest of the body
// up to `codes_at` unchanged, then what replaces the codes and the trailer.
std::string Rewritten(const std::string& hex, std::string_view body_length,
                      std::string_view extension_length, std::size_t codes_at,
                      std::string_view rendered) {
  std::string text = hex.substr(0, 6);
  text.append(body_length).append(hex, 14, 268).append(extension_length);
  return text.append(hex, 286, codes_at - 286).append(rendered);
}

struct Decoding {
  int result;
  std::string text;
};

Decoding Decode(std::string text, const InvoiceTypeParameters& parameters = kCodes,
                std::uint8_t type = 4) {
  const int result = DecodeInvoiceRecords(type, parameters, text);
  return {result, text};
}

TEST(InvoiceDecodingTest, EmptyTextStaysEmpty) {
  const Decoding decoding = Decode("");
  EXPECT_EQ(decoding.result, 0);
  EXPECT_EQ(decoding.text, "");
}

TEST(InvoiceDecodingTest, RendersTheCodesAndTheExtension) {
  Record record;
  record.trailer = Trailer(6, "MIAB\0\0"sv, 10, 100);
  const std::string hex = record.Hex();
  // N - T + 12 + 3: the four hex characters of each code became 8 and 24 characters.
  const std::string length = "0000009b";
  ASSERT_EQ(record.BodySize() - record.trailer.size() + 12 + 3, 0x9bu);

  const Decoding decoding = Decode(hex);
  EXPECT_EQ(decoding.result, 0);
  EXPECT_EQ(decoding.text,
            Rewritten(hex, length, "0006", record.CodesAt(),
                      std::string(kNumericText) + std::string(kCipherText) + "MIAB  "));
}

TEST(InvoiceDecodingTest, CipherHeaderAndTypeComeFromTheRecordAndTheCall) {
  Record record;
  record.fields = Fields(20);
  const auto put = [&record](std::size_t record_offset, std::string_view bytes) {
    std::ranges::copy(bytes, record.fields.begin() + (record_offset - 7));
  };
  put(7, "\x20\x99\x12\x31");
  put(23, "TEXT\0junk...."sv);
  put(75, "LONGER FIELD\0\0\0\0\0\0\0\0"sv);
  put(95, "\x03");
  put(129, "\xAB\xCD\xEF\x01\x23\x45");
  const std::string hex = record.Hex();

  // Check digits 9358 for those fields, kind value 3, type 7.
  const Decoding decoding = Decode(hex, kCodes, 7);
  EXPECT_EQ(decoding.result, 0);
  EXPECT_EQ(decoding.text, Rewritten(hex, "000000ac", "0000", record.CodesAt(),
                                     std::string(kNumericText) + "0412343193580646<45>5-5-"));
}

TEST(InvoiceDecodingTest, PlainKindKeepsItsBodyAndLosesItsTrailer) {
  for (std::uint8_t kind : {0x02, 0x82}) {
    Record record{.kind = kind};
    record.fields = Fields(1000 - 512 - 136 - 4);
    const std::string hex = record.Hex();
    ASSERT_EQ(record.BodySize(), 1000u);
    ASSERT_EQ(record.trailer.size(), 512u);

    const Decoding decoding = Decode(hex);
    EXPECT_EQ(decoding.result, 0);
    // The codes stay as hex, the kind byte as read.
    EXPECT_EQ(decoding.text, Rewritten(hex, "000001e8", "0000", record.CodesAt(), "01001234"));
    EXPECT_EQ(decoding.text.substr(4, 2), kind == 2 ? "02" : "82");
  }
}

TEST(InvoiceDecodingTest, ExtensionCountsOnlyWhenEveryCheckPasses) {
  struct Case {
    Bytes trailer;
    std::string_view extension_length;
    std::string extension;
  };
  const std::string longest(508, 'x');
  const Case cases[] = {
      {Trailer(6, "MIAB\0\0"sv), "0006", "MIAB  "},
      {Trailer(6, "MIABCD"), "0006", "MIABCD"},
      {Trailer(2, "MI", 10, 30), "0002", "MI"},
      {Trailer(6, "MI\0BCD"sv), "0006", "MI    "},
      {Trailer(5, "MIABC", 10, 1), "0005", "MIABC"},
      {Trailer(508, "MI" + longest.substr(2)), "01fc", "MI" + longest.substr(2)},
      // No extension, or a damaged one.
      {Trailer(0x0000, "", 0, 40), "0000", ""},
      {Trailer(0xFFFF, "MIAB\0\0"sv), "0000", ""},
      {Trailer(509, "MI" + longest + "x"), "0000", ""},
      {Trailer(6, "MJAB\0\0"), "0000", ""},
      {Trailer(6, "MIAB\0\0"sv, 9, 1), "0000", ""},
      // The zeros must follow the extension at once.
      {Trailer(6, "MIAB\0\0\1"sv), "0000", ""},
      {Trailer(7, "MIAB\0\0"sv), "0000", ""},
  };
  for (const Case& c : cases) {
    Record record;
    record.trailer = c.trailer;
    const std::string hex = record.Hex();
    const std::uint32_t length = record.BodySize() - static_cast<std::uint32_t>(c.trailer.size()) +
                                 12 + static_cast<std::uint32_t>(c.extension.size() / 2);
    char length_digits[9];
    std::snprintf(length_digits, sizeof length_digits, "%.8x", length);

    const Decoding decoding = Decode(hex);
    EXPECT_EQ(decoding.result, 0) << c.extension_length << c.extension;
    EXPECT_EQ(decoding.text,
              Rewritten(hex, length_digits, c.extension_length, record.CodesAt(),
                        std::string(kNumericText) + std::string(kCipherText) + c.extension))
        << c.extension_length << c.extension;
  }
}

TEST(InvoiceDecodingTest, ExtensionMarkerIsComparedAsDelivered) {
  Record record;
  record.trailer = Trailer(6, "MIAB\0\0"sv);
  std::string hex = record.Hex();
  const std::size_t marker_at = record.CodesAt() + 8 + 4;
  ASSERT_EQ(hex.substr(marker_at, 4), "4D49");
  hex[marker_at + 1] = 'd';

  const Decoding decoding = Decode(hex);
  EXPECT_EQ(decoding.text, Rewritten(hex, "00000098", "0000", record.CodesAt(),
                                     std::string(kNumericText) + std::string(kCipherText)));
}

TEST(InvoiceDecodingTest, ChainedRecordsAreEachFoundAtTheEndOfTheLast) {
  Record first;
  first.trailer = Trailer(5, "MIABC", 10, 3);  // odd: its text is a character longer
  Record second{.kind = 2};
  second.trailer = Trailer(4, "MIXY");
  Record third;
  third.fields = Fields(3);
  const std::string hexes[] = {first.Hex(), second.Hex(), third.Hex()};

  const Decoding decoding = Decode(hexes[0] + hexes[1] + hexes[2]);
  EXPECT_EQ(decoding.result, 0);
  const std::string codes = std::string(kNumericText) + std::string(kCipherText);
  EXPECT_EQ(decoding.text,
            Rewritten(hexes[0], "0000009a", "0005", first.CodesAt(), codes + "MIABC") +
                Rewritten(hexes[1], "0000008e", "0004", second.CodesAt(), "01001234MIXY") +
                Rewritten(hexes[2], "0000009b", "0000", third.CodesAt(), codes));
}

// Records are rewritten over the text while they stay behind the reading; one that
// would overtake it sets the rest apart. Whichever way each record was written, the
// text reads as each record decoded on its own, and what decoding stopped at follows.
TEST(InvoiceDecodingTest, RecordsThatGrowAndShrinkReadAsEachDecodedAlone) {
  const std::string shrinks = Record{}.Hex();  // its long trailer goes
  Record growing;
  growing.trailer = Trailer(0, "", 0, 0);  // the rendered codes outweigh its trailer
  const std::string grows = growing.Hex();
  ASSERT_LT(Decode(shrinks).text.size(), shrinks.size());
  ASSERT_GT(Decode(grows).text.size(), grows.size());
  Record claims_more;
  claims_more.body_length = claims_more.BodySize() + 8;
  const std::string incomplete = claims_more.Hex();

  struct Case {
    std::string name;
    std::vector<std::string> records;
    std::string stopped_at;
    int result;
  };
  const std::vector<std::string> many_growing(80, grows);
  std::vector<std::string> slack_used_up = {shrinks};
  slack_used_up.insert(slack_used_up.end(), many_growing.begin(), many_growing.end());
  slack_used_up.push_back(shrinks);
  const Case cases[] = {
      {"the first grows", {grows, shrinks, grows}, "", 0},
      {"growing after shrinking", {shrinks, grows, grows, shrinks}, "", 0},
      {"the slack used up", slack_used_up, "", 0},
      {"stopped in place", {shrinks, shrinks}, incomplete, kIncompleteInvoiceRecord},
      {"stopped once set apart", slack_used_up, incomplete, kIncompleteInvoiceRecord},
      {"a field past the end once set apart", {grows}, "ABCD01", 0},
  };
  for (const Case& c : cases) {
    std::string text;
    std::string expected;
    for (const std::string& record : c.records) {
      text += record;
      expected += Decode(record).text;
    }
    const Decoding decoding = Decode(text + c.stopped_at);
    EXPECT_EQ(decoding.result, c.result) << c.name;
    EXPECT_EQ(decoding.text, expected + c.stopped_at) << c.name;
  }
}

TEST(InvoiceDecodingTest, IncompleteRecordStopsWithTwo) {
  const std::string first = Record{}.Hex();
  Record claims_more;
  claims_more.body_length = claims_more.BodySize() + 8;
  const std::string cases[] = {
      claims_more.Hex(),
      Record{}.Hex().substr(0, 2 * Record{}.BodySize() - 1),
      "ABCD01FFFFFFFF",
  };
  const std::string rewritten = Rewritten(first, "00000098", "0000", Record{}.CodesAt(),
                                          std::string(kNumericText) + std::string(kCipherText));
  for (const std::string& incomplete : cases) {
    EXPECT_EQ(Decode(incomplete).result, kIncompleteInvoiceRecord) << incomplete.size();
    EXPECT_EQ(Decode(incomplete).text, incomplete);
    const Decoding after_one = Decode(first + incomplete);
    EXPECT_EQ(after_one.result, kIncompleteInvoiceRecord);
    EXPECT_EQ(after_one.text, rewritten + incomplete);
  }
}

TEST(InvoiceDecodingTest, FieldStartingPastTheEndStopsWithZeroAndKeepsTheRecord) {
  Record short_body;
  short_body.body_length = 126;
  Record shorter_body;
  shorter_body.body_length = 142;
  // Trailers at the very end of the body, so that the text ends right before a field of
  // the extension check.
  Record without_trailer;
  without_trailer.trailer = {};
  Record only_length;
  only_length.trailer = Trailer(6, "", 0);
  Record without_zeros;
  without_zeros.trailer = Trailer(6, "MIAB\0\0"sv, 0);
  const std::string cases[] = {
      "ABCD", "ABCD01",
      "ABCD010000005",         // a length field cut short is worth its digits: 5, not 0x50
      "ABCD0100000000000000",  // byte 127, the lead, lies past the end
      short_body.Hex().substr(0, 254), short_body.Hex().substr(0, 282),  // the trailer length
      // The trailer length, cut short, puts the trailer past the end.
      shorter_body.Hex().substr(0, 284),
      without_trailer.Hex(),  // the extension length
      only_length.Hex(),      // the marker
      without_zeros.Hex(),    // the zeros
  };
  const std::string first = Record{}.Hex();
  const std::string rewritten = Rewritten(first, "00000098", "0000", Record{}.CodesAt(),
                                          std::string(kNumericText) + std::string(kCipherText));
  for (const std::string& text : cases) {
    const Decoding alone = Decode(text);
    EXPECT_EQ(alone.result, 0) << text.size();
    EXPECT_EQ(alone.text, text);
    const Decoding after_one = Decode(first + text);
    EXPECT_EQ(after_one.result, 0) << text.size();
    EXPECT_EQ(after_one.text, rewritten + text);
  }
}

TEST(InvoiceDecodingTest, LastRecordShortOfItsHeadLengthHasItsPresentCharactersRewritten) {
  const std::string codes = std::string(kNumericText) + std::string(kCipherText);
  struct Case {
    Bytes trailer;
    std::size_t missing;
    std::string_view extension_length;
    std::string extension;
  };
  const Case cases[] = {
      {Trailer(0xFFFF, "", 0, 40), 14, "0000", ""},
      {Trailer(6, "MIAB\0\0"sv, 10, 7), 14, "0006", "MIAB  "},
      // The zeros run past the end: cut short, they are not ten zero bytes.
      {Trailer(6, "MIAB\0\0"sv), 1, "0000", ""},
      {Trailer(6, "MIAB\0\0"sv), 14, "0000", ""},
  };
  for (const Case& c : cases) {
    Record record;
    record.trailer = c.trailer;
    const std::string hex = record.Hex();
    const std::string cut = hex.substr(0, hex.size() - c.missing);
    const std::uint32_t length = record.BodySize() - static_cast<std::uint32_t>(c.trailer.size()) +
                                 12 + static_cast<std::uint32_t>(c.extension.size() / 2);
    char length_digits[9];
    std::snprintf(length_digits, sizeof length_digits, "%.8x", length);

    const Decoding decoding = Decode(cut);
    EXPECT_EQ(decoding.result, 0) << c.missing;
    EXPECT_EQ(decoding.text, Rewritten(hex, length_digits, c.extension_length, record.CodesAt(),
                                       codes + c.extension))
        << c.missing;
  }
}

TEST(InvoiceDecodingTest, LengthsWithoutRoomForCodesAndTrailerStopWithZero) {
  struct Case {
    std::uint8_t kind;
    std::uint16_t trailer_length;
  };
  Record probe;
  const auto body = static_cast<std::uint16_t>(probe.BodySize());
  const Case cases[] = {
      {1, static_cast<std::uint16_t>(body + 1)},  // the trailer would begin before the body
      {2, static_cast<std::uint16_t>(body + 1)},
      {1, static_cast<std::uint16_t>(body - 139)},  // the codes would cover the trailer length
      {2, static_cast<std::uint16_t>(body - 135)},
  };
  for (const Case& c : cases) {
    Record record{.kind = c.kind, .trailer_length = c.trailer_length};
    const std::string hex = record.Hex();
    const Decoding decoding = Decode(hex + Record{}.Hex());
    EXPECT_EQ(decoding.result, 0) << c.trailer_length;
    EXPECT_EQ(decoding.text, hex + Record{}.Hex()) << c.trailer_length;
  }
  // One byte more of body and each fits.
  Record fits{.trailer_length = static_cast<std::uint16_t>(body - 140)};
  EXPECT_NE(Decode(fits.Hex()).text, fits.Hex());
  Record plain_fits{.kind = 2, .trailer_length = static_cast<std::uint16_t>(body - 136)};
  EXPECT_NE(Decode(plain_fits.Hex()).text, plain_fits.Hex());
}

TEST(InvoiceDecodingTest, CodesThatParametersCannotRenderStayAsHex) {
  struct Case {
    InvoiceTypeParameters parameters;
    std::string_view body_length;
    std::string rendered;
  };
  const Case cases[] = {
      {{.NumericCodeUnits = 0,
        .NumericCodeLength = 2,
        .CipherBlockLength = 12,
        .CipherSourceLength = 2},
       "00000096",
       "0100" + std::string(kCipherText)},
      {{.NumericCodeUnits = 4,
        .NumericCodeLength = 2,
        .CipherBlockLength = 8,
        .CipherSourceLength = 2},
       "0000008e",
       std::string(kNumericText) + "1234"},
      {{.NumericCodeUnits = 4, .NumericCodeLength = 2, .CipherSourceLength = 2},
       "0000008e",
       std::string(kNumericText) + "1234"},
      // One unit leaves the digits the number needs.
      {{.NumericCodeUnits = 1,
        .NumericCodeLength = 2,
        .CipherBlockLength = 12,
        .CipherSourceLength = 2},
       "00000096",
       "04256" + std::string(kCipherText)},
      // Units and block without codes to render: the length counts only what is written.
      {{.NumericCodeUnits = 4, .CipherBlockLength = 12}, "0000008c", "01001234"},
  };
  for (const Case& c : cases) {
    const Record record;
    const std::string hex = record.Hex();
    const Decoding decoding = Decode(hex, c.parameters);
    EXPECT_EQ(decoding.result, 0) << c.rendered;
    EXPECT_EQ(decoding.text, Rewritten(hex, c.body_length, "0000", record.CodesAt(), c.rendered));
  }
}

TEST(InvoiceDecodingTest, WithoutCodesTheBodyStaysHex) {
  Record record;
  record.code = {};
  record.source = {};
  record.trailer = Trailer(4, "MIXY");
  const std::string hex = record.Hex();
  const Decoding decoding = Decode(hex, kNoCodes);
  EXPECT_EQ(decoding.result, 0);
  EXPECT_EQ(decoding.text, Rewritten(hex, "0000008a", "0004", record.CodesAt(), "MIXY"));
}

}  // namespace
}  // namespace ovix
