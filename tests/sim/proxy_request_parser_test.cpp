// The proxy's strict reading of request bodies, built with the library's own body
// writer and upper-cased as the library sends them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "proxy/message_body.h"
#include "proxy/message_names.h"
#include "proxy/request_parser.h"

namespace ovix::sim::proxy {
namespace {

// Calls ParseRequest directly, without a server, on bodies made by the library's MessageBody and
// then upper-cased. GoodRequests holds one valid request for each message and is the base for the
// other cases. Damage to the framing or the element order is made by editing the finished text,
// while a wrong value is put in before the body is written, so that the rest stays valid. Each
// case carries the error number it must give, which keeps the kinds of refusal apart.
constexpr std::string_view kContentType = "text/html;charset=GBK";
constexpr std::string_view kTag = "0123456789ABCDEF";
// On the wire the twelve digits of the disk number follow four zeros, 16 characters in all; the
// damage cases show that the short form is refused.
constexpr std::string_view kWireDisk = "0000661234567890";
// 32 hex digits, one cipher block, for the elements that take a random number, a factor or data.
const std::string kBlock(32, 'A');

using Elements = std::vector<std::pair<std::string_view, std::string>>;

// Changes only the ASCII letters a to z, without regard to the locale, so GBK bytes of 0x80 and
// above are left as they are.
std::string UpperCased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Writes the elements in the order given and does not check them against the message, so a caller
// can build requests the parser must refuse. Finish consumes the body, hence the move.
std::string Body(std::string_view root, const Elements& elements, std::string_view tag = kTag) {
  MessageBody body(root, tag);
  for (const auto& [name, value] : elements) body.Text(name, value);
  return UpperCased(std::move(body).Finish());
}

// Root and element names are views and must refer to constants that outlive the table; the values
// are owned strings, so a test can copy a request and change one.
struct GoodRequest {
  std::string_view root;
  Message message;
  Elements elements;
};

// Other tests address these entries by position: 1 is internal authentication, 4 data encryption,
// 6 key update, 7 the long code and 8 the short code. Inserting or reordering entries or elements
// silently points those cases at something else. The elements stand in the order the parser
// demands.
const std::vector<GoodRequest>& GoodRequests() {
  static const std::vector<GoodRequest> requests = {
      {gbk::kRequestInsideAuth, Message::kRequestInternalAuthentication, {{gbk::kDiskNumber, std::string(kWireDisk)}}},
      {gbk::kInsideAuth,
       Message::kInternalAuthentication,
       {{gbk::kDiskNumber, std::string(kWireDisk)},
        {gbk::kRandomNumber, kBlock},
        {gbk::kEncryptedRandom, kBlock},
        {gbk::kAuthType, "1"}}},
      {gbk::kExternalAuth,
       Message::kExternalAuthentication,
       {{gbk::kDiskNumber, std::string(kWireDisk)},
        {gbk::kRandomNumber, kBlock},
        {gbk::kAuthType, "0"},
        {gbk::kKeyType, "1"}}},
      {gbk::kSecureCommand,
       Message::kSecureCommand,
       {{gbk::kDiskNumber, std::string(kWireDisk)},
        {gbk::kProcessKeyFactor, kBlock},
        {gbk::kAuthType, "1"},
        {gbk::kData, "5051"}}},
      {gbk::kDataEncryption,
       Message::kDataEncryption,
       {{gbk::kDiskNumber, std::string(kWireDisk)}, {gbk::kFactor, ""}, {gbk::kData, kBlock}, {gbk::kKeyId, "3000"}}},
      {gbk::kDataDecryption,
       Message::kDataDecryption,
       {{gbk::kDiskNumber, std::string(kWireDisk)},
        {gbk::kFactor, kBlock},
        {gbk::kData, kBlock},
        {gbk::kKeyId, "3002"}}},
      {gbk::kKeyUpdate,
       Message::kKeyUpdate,
       {{gbk::kDiskNumber, std::string(kWireDisk)},
        {gbk::kCashRegisterNumber, "0000"},
        {gbk::kCommandHeader, "84d4390014"},
        {gbk::kRandomNumber, kBlock},
        {gbk::kKeyId, "3900"},
        {gbk::kSystemId, "00"},
        {gbk::kFactor, "any factor"}}},
      {gbk::kLongCodeScanAuth,
       Message::kLongCodeScan,
       {{gbk::kUserName, "quvex407"},
        {gbk::kSystemId, "00"},
        {gbk::kDiskNumber, std::string(kWireDisk)},
        {gbk::kInvoiceDate, "20200229"},
        {gbk::kApplicationType, "1"},
        {gbk::kTaxpayerId, "91310000MA1FL0000X"},
        {gbk::kTaxOffice, "13100"},
        {gbk::kVersionFlag, "0"},
        {gbk::kComponentVersion, "1.0.0.1"},
        {gbk::kTaxControlCode, "0a1b"},
        {gbk::kDiskState, "0"}}},
      {gbk::kShortCodeScanAuth,
       Message::kShortCodeScan,
       {{gbk::kDiskNumber, std::string(kWireDisk)},
        {gbk::kInvoiceDate, "20261222"},
        {gbk::kApplicationType, "1"},
        {gbk::kTaxpayerId, ""},
        {gbk::kTaxOffice, ""},
        {gbk::kInvoicePlainText, "0f808080808080808080808080808080"},
        {gbk::kVersionFlag, "0"},
        {gbk::kComponentVersion, "1.0.0.1"},
        {gbk::kTaxControlCode, "12345678901234567890"}}},
      {gbk::kQueryDiskState, Message::kQueryDiskState, {{gbk::kDiskNumber, std::string(kWireDisk)}}},
      {gbk::kDiskStateChange,
       Message::kDiskStateChange,
       {{gbk::kDiskNumber, std::string(kWireDisk)}, {gbk::kDiskState, "3"}}},
  };
  return requests;
}

TEST(ProxyRequestParser, ReadsEachMessageAsTheLibraryWritesIt) {
  for (const GoodRequest& good : GoodRequests()) {
    const ParsedRequest parsed = ParseRequest(kContentType, Body(good.root, good.elements));
    ASSERT_EQ(parsed.error, kNoError) << static_cast<int>(good.message);
    EXPECT_EQ(parsed.request.message, good.message);
    EXPECT_EQ(parsed.request.tag, kTag);
    // Asserted before the loop, which indexes the parsed values by the positions of the elements
    // written.
    ASSERT_EQ(parsed.request.values.size(), good.elements.size());
    for (std::size_t index = 0; index < good.elements.size(); ++index) {
      // Values come back as they were sent: 0a1b is read as 0A1B, and the disk number keeps its
      // four zeros.
      EXPECT_EQ(parsed.request.values[index], UpperCased(good.elements[index].second));
    }
  }
  // Entry 6 is the key update. These checks fetch values by element name, where the loop above
  // went by position.
  const ParsedRequest key_update = ParseRequest(kContentType, Body(GoodRequests()[6].root, GoodRequests()[6].elements));
  EXPECT_EQ(key_update.request.Value(Element::kCommandHeader), "84D4390014");
  EXPECT_EQ(key_update.request.Value(Element::kFactor), "ANY FACTOR");
}

// A change of the query for the disk state of 661234567890 (and of the state change).
struct Damage {
  const char* what;
  std::string content_type;
  std::string body;
  ErrorNumber error;
};

// Besides its TAG this message has a single element, so an edit to its text damages one thing at a
// time.
std::string QueryBody() { return Body(gbk::kQueryDiskState, {{gbk::kDiskNumber, std::string(kWireDisk)}}); }

// Replaces the first occurrence only. If the text to be replaced is absent, the expectation names
// it, so a case whose damage was never applied is easy to tell from a parser that accepted it. An
// empty replacement deletes.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string ChangeBody(std::string_view state) {
  return Body(gbk::kDiskStateChange,
              {{gbk::kDiskNumber, std::string(kWireDisk)}, {gbk::kDiskState, std::string(state)}});
}

// Leaves the closing tag off on purpose; the case that uses it puts the line end straight after
// the value.
std::string DiskElement(std::string_view value) {
  return "<" + std::string(gbk::kDiskNumber) + ">" + std::string(value);
}

TEST(ProxyRequestParser, RefusesEveryKindOfDamageWithItsNumber) {
  // The line includes its CR LF, so that removing or doubling it leaves the remaining lines well
  // formed and the error can only be about the element.
  const std::string disk_line = "<" + std::string(gbk::kDiskNumber) + ">" + std::string(kWireDisk) + "</" +
                                std::string(gbk::kDiskNumber) + ">\r\n";
  // The value 1 has to match ChangeBody("1"): the case with swapped elements looks for disk_line
  // and state_line as one run of text.
  const std::string state_line = "<" + std::string(gbk::kDiskState) + ">1</" + std::string(gbk::kDiskState) + ">\r\n";
  const std::string ct(kContentType);
  // The cases run from the outside in: charset, encoding and framing give kNotARequest, then come
  // the root, the place of the elements and the form of the values. The two GBK cases swap one
  // digit for one byte, so the value's length stays right. The literal with \xFF is split because
  // a hex escape would otherwise take in the 0 after it.
  const std::vector<Damage> cases = {
      {"no charset", "text/html", QueryBody(), kNotARequest},
      {"another charset", "text/html;charset=UTF-8", QueryBody(), kNotARequest},
      {"a byte no GBK character starts", ct,
       Replaced(QueryBody(), "0000",
                "00\xFF"
                "0"),
       kNotARequest},
      {"a GBK lead byte at the end of a value", ct, Replaced(QueryBody(), "7890<", "789\x81<"), kNotARequest},
      {"prolog in lower case", ct, Replaced(QueryBody(), "<?XML VERSION", "<?xml version"), kNotARequest},
      {"prolog without its line end", ct, Replaced(QueryBody(), "?>\r\n", "?>"), kNotARequest},
      {"nothing but prolog and marker", ct, "<?XML VERSION=\"1.0\"?>\r\n<!--OVER-->", kNotARequest},
      {"no end marker", ct, Replaced(QueryBody(), "<!--OVER-->", ""), kNotARequest},
      {"bytes after the end marker", ct, QueryBody() + "\r\n", kNotARequest},
      {"the end marker twice", ct, Replaced(QueryBody(), "\r\n<!--OVER-->", "\r\n<!--OVER--><!--OVER-->"),
       kNotARequest},
      {"lines ended by LF alone", ct, Replaced(QueryBody(), "</TAG>\r\n", "</TAG>\n"), kNotARequest},
      {"closing root of another name", ct,
       Replaced(QueryBody(), "</" + std::string(gbk::kQueryDiskState), "</" + std::string(gbk::kDiskStateChange)),
       kNotARequest},
      {"an element line cut short", ct, Replaced(QueryBody(), disk_line, DiskElement(kWireDisk) + "\r\n"),
       kNotARequest},
      {"an element closed by another name", ct,
       Replaced(QueryBody(), "</" + std::string(gbk::kDiskNumber), "</" + std::string(gbk::kDiskState)), kNotARequest},
      {"an unknown root", ct, Body(gbk::kError, {{gbk::kDiskNumber, std::string(kWireDisk)}}), kUnknownRoot},
      {"the disk missing", ct, Replaced(QueryBody(), disk_line, ""), kElementOutOfPlace},
      {"no TAG", ct, Replaced(QueryBody(), "<TAG>" + std::string(kTag) + "</TAG>\r\n", ""), kElementOutOfPlace},
      {"an element repeated", ct, Replaced(QueryBody(), disk_line, disk_line + disk_line), kElementOutOfPlace},
      {"an element out of order", ct, Replaced(ChangeBody("1"), disk_line + state_line, state_line + disk_line),
       kElementOutOfPlace},
      {"an element the message has not", ct, Replaced(QueryBody(), disk_line, disk_line + state_line),
       kElementOutOfPlace},
      {"a TAG of 15 digits", ct, Replaced(QueryBody(), kTag, kTag.substr(1)), kWrongForm},
      {"a TAG in lower case", ct, Replaced(QueryBody(), "0123456789ABCDEF", "0123456789abcdef"), kWrongForm},
      {"a disk without its zeros", ct, Replaced(QueryBody(), kWireDisk, kWireDisk.substr(4)), kWrongForm},
      {"a disk of 11 digits", ct, Replaced(QueryBody(), kWireDisk, kWireDisk.substr(1)), kWrongForm},
      {"a disk with a letter", ct, Replaced(QueryBody(), "7890", "789X"), kWrongForm},
      {"a number with a leading zero", ct, ChangeBody("01"), kWrongForm},
      {"a negative number", ct, ChangeBody("-1"), kWrongForm},
      {"a number of four digits", ct, ChangeBody("1000"), kWrongForm},
      {"an empty number", ct, ChangeBody(""), kWrongForm},
  };
  for (const Damage& damage : cases) {
    EXPECT_EQ(ParseRequest(damage.content_type, damage.body).error, damage.error) << damage.what;
  }
}

TEST(ProxyRequestParser, ChecksTheFormOfEveryKindOfValue) {
  struct Case {
    // An index into GoodRequests(); element is then the position within that request, counted from
    // 0 without the TAG.
    std::size_t request;  // in GoodRequests()
    std::size_t element;
    std::string value;
    bool good;
  };
  // Several cases sit on either side of a limit: a key update factor may have 32 characters but
  // not 33, a taxpayer id 20 but not 21. The date 20210229 is refused because 2021 has no 29
  // February, while the table's 20200229 is a real leap day. The case {4, 3, "ABCD"} shows that a
  // key id takes decimal digits, not hex.
  const Case cases[] = {
      {1, 1, std::string(31, 'A'), false},
      {1, 1, std::string(32, 'a'), true},  // upper-cased on the way
      {1, 1, std::string(31, 'A') + "G", false},
      {4, 1, std::string(32, 'B'), true},
      {4, 1, std::string(30, 'B'), false},
      {4, 2, "ABC", false},
      {4, 2, "", true},
      {4, 3, "ABCD", false},
      {4, 3, "300", false},
      {6, 1, "0001", false},
      {6, 2, "84D43900", false},
      {6, 5, "01", false},
      {6, 6, std::string(32, 'F'), true},
      {6, 6, std::string(33, 'F'), false},
      {7, 3, "20210229", false},
      {7, 3, "2020022", false},
      {7, 5, std::string(20, '9'), true},
      {7, 5, std::string(21, '9'), false},
      {7, 5, "TAB\tIN", false},
      {7, 6, "\xB0\xB2 ANY TEXT <", true},
      {7, 7, "1", false},
      {7, 8, "1.0.0.2", false},
      {7, 9, "ABC", false},
      {8, 8, "1234A", false},
      {8, 8, "", false},
      {8, 8, std::string(21, '1'), false},
  };
  for (const Case& c : cases) {
    // A copy, so that the changed value does not stay behind in the static table for later cases
    // and tests.
    GoodRequest request = GoodRequests()[c.request];
    request.elements[c.element].second = c.value;
    const ParsedRequest parsed = ParseRequest(kContentType, Body(request.root, request.elements));
    EXPECT_EQ(parsed.error, c.good ? kNoError : kWrongForm) << c.request << "/" << c.element << ": " << c.value;
    EXPECT_EQ(parsed.request.tag, kTag) << "a refusal still carries the TAG";
  }
}

TEST(ProxyRequestParser, TakesTheCharsetInAnySpelling) {
  // The parameter may be quoted, spaced, in mixed case or preceded by another one, and the media
  // type need not be text/html.
  for (std::string_view content_type :
       {"text/html;charset=GBK", "text/xml; charset=\"gbk\"", "text/html;q=1;CharSet = Gbk"}) {
    EXPECT_EQ(ParseRequest(content_type, QueryBody()).error, kNoError) << content_type;
  }
  // Name and value are compared whole: GBK2312 merely begins with GBK, and xcharset merely ends in
  // charset. A bare gbk is no parameter at all.
  for (std::string_view content_type : {"", "gbk", "text/html;charset=GBK2312", "text/html;xcharset=GBK"}) {
    EXPECT_EQ(ParseRequest(content_type, QueryBody()).error, kNotARequest) << content_type;
  }
}

}  // namespace
}  // namespace ovix::sim::proxy
