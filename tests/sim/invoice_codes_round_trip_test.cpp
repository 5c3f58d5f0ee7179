// An invoice's codes read the same when the library renders them from the make-out
// result as when it decodes them from the stored record a query returns: the stored
// layout has to put every field where the library's decoding looks for it.
#include <gtest/gtest.h>

#include <span>

#include "frame/hex_text.h"
#include "invoice/invoice_decoding.h"
#include "invoice/invoice_encoding.h"
#include "invoice/invoice_type_parameters.h"
#include "invoice_commands_fixture.h"
#include "proxy/scan_codes.h"
#include "stock/type_record.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

// Bytes of a stored record that stand before the make-out record. The codes follow the make-out
// record: with one of 140 bytes they start at byte 143 + 140 = 283.
constexpr std::size_t kStoredFixedPart = 143;

// What making out gave for one invoice, kept as the expected side of the comparison with the
// decoded stored record.
struct Issued {
  std::uint8_t kind;
  Bytes makeout_record;
  std::string codes;         // numeric code text and cipher text, as making out renders them
  // The issued key's two parts, IssuedLength1 and IssuedLength2 bytes, followed by seven bytes of
  // issue time whose first four are the date.
  std::string key_and_time;  // hex
};

class InvoiceCodesRoundTripTest : public InvoiceCommandsTest {
 protected:
  // Selects as the library does: the select command, then the type record it reads back.
  InvoiceTypeParameters SelectAsLibrary(std::uint8_t type) {
    Select(type);
    Answer record = Read(ReadManagementData, 17, 0xC0);
    EXPECT_EQ(record.status, kDone);
    EXPECT_TRUE(IsWellFormedTypeRecord(record.data));
    InvoiceTypeParameters parameters;
    TakeTypeParameters(record.data, parameters);
    return parameters;
  }

  // The library's rendering of an issue result: numeric code, cipher text, then the rest.
  Issued MakeOutAndRender(std::uint8_t type, const InvoiceTypeParameters& parameters, std::uint8_t kind,
                          Bytes makeout_record) {
    std::string result = ovix::BytesToHex(MakeOut(kind, makeout_record));
    // The result is numeric code, cipher source, the two key parts and the time, in that order.
    // Lengths count bytes and the text has two digits for each, so the seven time bytes are the
    // 14.
    EXPECT_EQ(result.size(), 2u * (parameters.NumericCodeLength + parameters.CipherSourceLength +
                                   parameters.IssuedLength1 + parameters.IssuedLength2) +
                                 14);
    const std::string lead = ovix::BytesToHex(std::span(makeout_record).subspan(124, 1));
    std::size_t position = 0;
    // Hands out the next piece of the result and moves on, so the calls must follow the order of
    // the layout. A code the type lacks has length 0 and is passed over without a call.
    auto take = [&](std::size_t bytes) {
      std::string_view piece = std::string_view(result).substr(position, 2 * bytes);
      position += 2 * bytes;
      return piece;
    };
    Issued issued{kind, makeout_record, "", ""};
    if (parameters.NumericCodeLength != 0) {
      EXPECT_TRUE(
          FormatNumericCode(lead, take(parameters.NumericCodeLength), parameters.NumericCodeUnits, issued.codes));
    }
    if (parameters.CipherSourceLength != 0) {
      // The issue time is read from the end of the result, because the check digits need its date
      // before the pieces in between have been taken.
      std::vector<std::uint8_t> issue_time = ovix::HexToBytes(std::string_view(result).substr(result.size() - 14));
      std::span<const std::uint8_t> record(makeout_record);
      Bytes identity = Identity(token_.disk);
      std::string check =
          CheckDigits(std::span(issue_time).first(4), identity, record.subspan(20, 12), record.subspan(32, 20));
      EXPECT_TRUE(BuildCipherText(type, lead, take(parameters.CipherSourceLength), CipherHeader(kind, check),
                                  parameters.CipherBlockLength, issued.codes));
    }
    // Once the codes are taken, position stands at the key, so the rest is exactly key and time.
    issued.key_and_time = result.substr(position);
    return issued;
  }

  // The decoded stream cut into records by their rewritten length fields.
  static std::vector<std::string> DecodedRecords(std::uint8_t type, const InvoiceTypeParameters& parameters,
                                                 const Bytes& stream) {
    std::string text = ovix::BytesToHex(stream);
    EXPECT_EQ(DecodeInvoiceRecords(type, parameters, text), 0);
    std::vector<std::string> records;
    for (std::size_t at = 0; at + 14 <= text.size();) {
      // Digits 6 to 13 hold a four-byte count of what follows the seven-byte head. A count of
      // 00000120 is 288 bytes, so the record takes 14 + 576 = 590 digits. The result is never
      // below 14, so the loop always moves on.
      std::size_t length = 14 + 2 * std::stoul(text.substr(at + 6, 8), nullptr, 16);
      records.push_back(text.substr(at, length));
      at += length;
    }
    return records;
  }

  static void ExpectSameCodes(const std::string& decoded, const Issued& issued,
                              const InvoiceTypeParameters& parameters) {
    // In hex digits, hence the 2: a 140-byte make-out record puts the codes at digit 566.
    const std::size_t codes_at = 2 * (kStoredFixedPart + issued.makeout_record.size());
    EXPECT_EQ(decoded.substr(codes_at, issued.codes.size()), issued.codes);
    EXPECT_EQ(decoded.size(), codes_at + issued.codes.size()) << "no extension, nothing after the codes";
    const std::size_t key_digits = 2u * (parameters.IssuedLength1 + parameters.IssuedLength2);
    // The stored record has the time at byte 7 and the key at byte 35, while the issue result has
    // the key first and the time last. Both are compared piece by piece for that reason.
    EXPECT_EQ(decoded.substr(2 * 35, key_digits), issued.key_and_time.substr(0, key_digits));
    EXPECT_EQ(decoded.substr(2 * 7, 14), issued.key_and_time.substr(key_digits));
  }

  static void ExpectSameCodes(const std::vector<std::string>& decoded, const std::vector<Issued>& issued,
                              const InvoiceTypeParameters& parameters) {
    // A failed ASSERT leaves only this helper; it keeps the loop from indexing past the shorter
    // list, and the calling test goes on.
    ASSERT_EQ(decoded.size(), issued.size());
    for (std::size_t index = 0; index < issued.size(); ++index) {
      ExpectSameCodes(decoded[index], issued[index], parameters);
    }
  }

  // The first eight of the last fourteen digits: the four date bytes of the issue time.
  static std::string IssueDateHex(const Issued& issued) {
    return issued.key_and_time.substr(issued.key_and_time.size() - 14, 8);
  }
};

// Each invoice is fetched in three ways, by its key, by a range of days and in the day's report,
// and must decode to the same codes each time.
TEST_F(InvoiceCodesRoundTripTest, StoredRecordsDecodeToTheCodesMakingOutRendered) {
  for (std::uint8_t type : {4, 7, 26}) {
    SCOPED_TRACE(int{type});
    const InvoiceTypeParameters parameters = SelectAsLibrary(type);
    const TypeParameters& provisioned = Provisioned(type).parameters;
    ASSERT_EQ(parameters.KeyLength1, provisioned.key_length_1);
    ASSERT_EQ(parameters.CipherBlockLength, provisioned.cipher_block_length);

    std::vector<Issued> issued;
    // Three lengths and three kinds, so that the place of the codes has to follow the make-out
    // record's length and cannot be a fixed offset.
    issued.push_back(MakeOutAndRender(type, parameters, 0, MakeoutRecord(140, 0x04)));
    issued.push_back(MakeOutAndRender(type, parameters, 1, MakeoutRecord(300, 0x9C)));
    issued.push_back(MakeOutAndRender(type, parameters, 3, MakeoutRecord(141, 0x00)));
    const std::string day = IssueDateHex(issued.front());
    // The queries below use the first invoice's date for all three, so they must share one day.
    // Comparing first and last is enough, as they were made out in order.
    ASSERT_EQ(IssueDateHex(issued.back()), day) << "made out across midnight; run again";

    for (const Issued& invoice : issued) {
      // The request is the first KeyLength1 bytes of key part 1, the first KeyLength2 bytes of
      // part 2, and the date. Part 2 is found by IssuedLength1, the length as issued, which need
      // not equal the length used in a request.
      Bytes request = *FromHex(invoice.key_and_time.substr(0, 2 * parameters.KeyLength1));
      const std::size_t part_2_at = 2 * parameters.IssuedLength1;
      Append(request, *FromHex(invoice.key_and_time.substr(part_2_at, 2 * parameters.KeyLength2)));
      Append(request, *FromHex(day));
      std::vector<std::string> one = DecodedRecords(type, parameters, Query(0, request));
      ASSERT_EQ(one.size(), 1u);
      ExpectSameCodes(one.front(), invoice, parameters);
      if (parameters.CipherBlockLength != 0) {
        // The numeric code's text takes two characters per unit and comes first; the rest is the
        // cipher text. Types with no cipher block length have none to check.
        std::string cipher_text = invoice.codes.substr(2u * parameters.NumericCodeUnits);
        EXPECT_EQ(CheckHym(type, cipher_text), 0) << cipher_text;
      }
    }

    ExpectSameCodes(DecodedRecords(type, parameters, Query(1, *FromHex(day + day))), issued, parameters);

    Bytes report = Query(33, *FromHex(day));
    // The report ends with the first and last invoice's keys and two four-byte numbers. This is a
    // count of bytes: the 2 stands for two keys, not for hex digits.
    const std::size_t tail_length = 2u * (parameters.IssuedLength1 + parameters.IssuedLength2) + 8;
    // A shorter report would put the start of the tail before the start of the buffer.
    ASSERT_GE(report.size(), tail_length);
    Bytes tail(report.end() - static_cast<std::ptrdiff_t>(tail_length), report.end());
    report.resize(report.size() - tail_length);
    ExpectSameCodes(DecodedRecords(type, parameters, report), issued, parameters);
    // Twice the bytes of one key, which is also the number of hex digits in one key. The first
    // number after the keys is 3, for the three invoices made out.
    const std::size_t key_digits = tail_length - 8;
    EXPECT_EQ(ToHex(tail), issued.front().key_and_time.substr(0, key_digits) +
                               issued.back().key_and_time.substr(0, key_digits) + "00000003" + "00000000");
  }
}

TEST_F(InvoiceCodesRoundTripTest, AVoidedInvoiceKeepsItsCodes) {
  const InvoiceTypeParameters parameters = SelectAsLibrary(7);
  Issued invoice = MakeOutAndRender(7, parameters, 5, MakeoutRecord());
  Bytes request = RequestKey(7, 0);
  ASSERT_EQ(Run(VoidInvoice, 22, 0, VoidRequest(request)).status, kDone);

  // Four zero bytes stand where the other queries by key put the date, and the invoice is still
  // found.
  Append(request, Bytes(4, 0));
  std::vector<std::string> decoded = DecodedRecords(7, parameters, Query(0, request));
  ASSERT_EQ(decoded.size(), 1u);
  // Digits 2 to 5 are bytes 1 and 2 of the record: 01, then 85, which is 0x80 with kind 5. Voiding
  // changes these and must leave codes, key and time alone.
  EXPECT_EQ(decoded.front().substr(2, 4), "0185") << "flags voided, kind 5 with the voided bit";
  ExpectSameCodes(decoded.front(), invoice, parameters);
}

}  // namespace
}  // namespace ovix::sim::token
