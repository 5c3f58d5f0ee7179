// Voiding issued invoices and blank numbers, and signing an invoice with a text that the
// library's decoding shows as the record's extension.
#include <gtest/gtest.h>

#include <algorithm>

#include "frame/hex_text.h"
#include "invoice/invoice_decoding.h"
#include "invoice_commands_fixture.h"

namespace ovix::sim::token {
namespace {

class InvoiceVoidAndSignTest : public InvoiceCommandsTest {
 protected:
  void SetUp() override {
    Select(4);
    MakeOut(1);
  }
  Bytes State(const Bytes& key) { return Query(16, key); }
  Bytes Record(const Bytes& key) {
    Bytes request = key;
    Append(request, Bytes(4, 0));
    return Query(0, request);
  }
  // The mode 1 request the library builds: key and date, then the text with its length, in
  // 480 bytes (more for a longer text, as a caller's own request of mode 0 may be).
  Bytes SignRequest(const Bytes& key, std::string_view text, std::string_view date = "00000000") {
    Bytes request = key;
    Append(request, *FromHex(date));
    AppendBigEndian(request, text.size(), 2);
    Append(request, AsBytes(text));
    request.resize(std::max<std::size_t>(request.size(), 480), 0);
    return request;
  }
  std::string Decoded(const Bytes& record) {
    const TypeParameters& p = Provisioned(4).parameters;
    InvoiceTypeParameters parameters{p.key_length_1,        p.issued_length_1,     p.key_length_2,
                                     p.issued_length_2,     p.numeric_code_units,  p.numeric_code_length,
                                     p.cipher_block_length, p.cipher_source_length};
    std::string text = ovix::BytesToHex(record);
    EXPECT_EQ(DecodeInvoiceRecords(4, parameters, text), 0);
    return text;
  }
};

TEST_F(InvoiceVoidAndSignTest, VoidsAnIssuedInvoiceOnce) {
  const Bytes key = RequestKey(4, 0);
  ASSERT_EQ(Run(VoidInvoice, 22, 0, VoidRequest(key, "20240229235959")).status, kDone);
  Bytes state = State(key);
  EXPECT_EQ(state[0], 0x01) << "voided";
  EXPECT_EQ(state[1], 1) << "kind";
  Bytes record = Record(key);
  EXPECT_EQ(record[2], 0x81);
  EXPECT_EQ(ToHex(ByteView(record).subspan(96, 7)), "20240229235959");
  EXPECT_EQ(Run(VoidInvoice, 22, 0, VoidRequest(key)).status, kNotAllowed);
  EXPECT_EQ(ReadQuery(52), key);
  EXPECT_EQ(ReadQuery(50), Hex("00000001 00000001 00000001"));
}

TEST_F(InvoiceVoidAndSignTest, VoidsTheNextBlankNumberOnly) {
  EXPECT_EQ(Run(VoidInvoice, 22, 0, VoidRequest(RequestKey(4, 2))).status, kNotFound) << "not the next number";
  const Bytes blank = RequestKey(4, 1);
  ASSERT_EQ(Run(VoidInvoice, 22, 0, VoidRequest(blank)).status, kDone);
  Bytes record = Record(blank);
  const TypeParameters& parameters = Provisioned(4).parameters;
  ASSERT_EQ(record.size(), 143u + parameters.numeric_code_length + parameters.cipher_source_length + 2);
  EXPECT_EQ(ToHex(ByteView(record).first(3)), "040182");
  EXPECT_EQ(record[95], 2);
  // A blank has no codes to render: the decoding keeps it as it is, trailer aside.
  std::string decoded = Decoded(record);
  EXPECT_EQ(decoded.substr(0, 2 * 141), ToHex(record).substr(0, 2 * 141).replace(6, 8, "000000b0"));

  Bytes next = MakeOut();
  EXPECT_TRUE(std::ranges::equal(ByteView(next).subspan(40, 10), RequestKey(4, 2))) << "the blank used its number";
  EXPECT_EQ(Run(VoidInvoice, 22, 0, VoidRequest(blank)).status, kNotAllowed);
}

TEST_F(InvoiceVoidAndSignTest, RefusesMalformedVoidRequests) {
  const Bytes key = RequestKey(4, 0);
  Bytes longer = VoidRequest(key);
  longer.push_back(0);
  Bytes unmarked = VoidRequest(key);
  unmarked.back() = 0x01;
  struct Case {
    const char* what;
    Bytes request;
    std::uint16_t status;
  };
  for (const Case& refused :
       {Case{"one byte more", longer, kWrongLength}, Case{"without 02 00", unmarked, kMalformedRecord},
        Case{"no time", VoidRequest(key, "20241301000000"), kMalformedRecord}}) {
    EXPECT_EQ(Run(VoidInvoice, 22, 0, refused.request).status, refused.status) << refused.what;
  }
  EXPECT_EQ(State(key)[0], 0) << "still issued";
}

TEST_F(InvoiceVoidAndSignTest, SignsWithATextThatDecodesAsTheExtension) {
  const Bytes key = RequestKey(4, 0);
  ASSERT_EQ(Run(SignInvoice, 33, 1, SignRequest(key, "Paid in full  ")).status, kDone);
  EXPECT_EQ(State(key)[0], 0x02) << "signed";
  std::string decoded = Decoded(Record(key));
  EXPECT_EQ(decoded.substr(282, 4), "0010");
  EXPECT_TRUE(decoded.ends_with("MIPaid in full  ")) << decoded;
  EXPECT_EQ(std::stoul(decoded.substr(6, 8), nullptr, 16), (decoded.size() - 14) / 2);

  // Signing again replaces the extension; the issue date must be the invoice's.
  std::string day = ToHex(ByteView(Record(key)).subspan(7, 4));
  EXPECT_EQ(Run(SignInvoice, 33, 1, SignRequest(key, "x", "20000101")).status, kNotFound);
  ASSERT_EQ(Run(SignInvoice, 33, 0, SignRequest(key, "OK", day)).status, kDone);
  decoded = Decoded(Record(key));
  EXPECT_TRUE(decoded.ends_with("MIOK")) << decoded;
  EXPECT_EQ(decoded.substr(282, 4), "0004");
}

TEST_F(InvoiceVoidAndSignTest, RefusesMalformedSignRequests) {
  const Bytes key = RequestKey(4, 0);
  Bytes control = SignRequest(key, "tab\there");
  Bytes trailing = SignRequest(key, "text");
  trailing.back() = 0x20;
  Bytes too_long = SignRequest(key, std::string(507, 'a'));
  Bytes beyond = SignRequest(key, "text");
  beyond.resize(key.size() + 9);
  Bytes short_head(key.size() + 5, 0);
  struct Case {
    const char* what;
    std::uint8_t mode;
    Bytes request;
    std::uint16_t status;
  };
  for (const Case& refused :
       {Case{"mode 2", 2, SignRequest(key, "a"), kWrongParameter},
        Case{"control character", 1, control, kMalformedRecord},
        Case{"bytes after the text", 1, trailing, kMalformedRecord},
        Case{"extension over 508", 0, too_long, kMalformedRecord},
        Case{"text past the end", 0, beyond, kMalformedRecord}, Case{"no text length", 0, short_head, kWrongLength},
        Case{"no date", 1, SignRequest(key, "a", "20241340"), kMalformedRecord},
        Case{"unknown key", 1, SignRequest(RequestKey(4, 3), "a"), kNotFound}}) {
    EXPECT_EQ(Run(SignInvoice, 33, refused.mode, refused.request).status, refused.status) << refused.what;
  }
  EXPECT_EQ(State(key)[0], 0) << "not signed";
  EXPECT_EQ(Run(SignInvoice, 33, 0, SignRequest(key, std::string(506, 'a'))).status, kDone) << "508 exactly";
}

}  // namespace
}  // namespace ovix::sim::token
