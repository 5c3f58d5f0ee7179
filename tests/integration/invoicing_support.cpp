/*
 * Builds the hex requests that the invoicing tests send and cuts the library's text answers back
 * into fields. MakeoutRecord feeds MakeOut, which selects a type, issues an invoice and splits the
 * result; RequestKey, SectionKey and VoidRequest form the keys and requests for later calls, and
 * SplitRecords takes apart what Query returns. The field widths come from the provisioned type,
 * while the offsets of a stored record are fixed here and hold for the 140-byte record
 * MakeoutRecord makes. Refused calls are reported as test failures, not as exceptions.
 */
#include "integration/invoicing_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "ovixbase.h"

namespace ovix::integration {
namespace {

constexpr int kNumericCodeCharacters = 20;
constexpr int kCipherCharacters = 112;
// Where the fields of a stored record start in its text form (two characters a byte).
constexpr std::size_t kFlagsAt = 2;
constexpr std::size_t kKindAt = 4;
// Eight hex characters that count the bytes after the 14-character head, not the whole record.
constexpr std::size_t kBodyLengthAt = 6;
constexpr std::size_t kIssueTimeAt = 14;
constexpr std::size_t kKeyPartsAt = 70;
constexpr std::size_t kExtensionLengthAt = 282;
// The codes follow the make-out record, which starts at byte 143 and has 140 bytes here.
constexpr std::size_t kCodesAt = 2 * (143 + 140);
constexpr std::size_t kHeadCharacters = 14;
// The least text from which both length fields can be read: 282 + 4 = 286 characters.
constexpr std::size_t kFixedFieldCharacters = kExtensionLengthAt + 4;

// The electronic type has only the numeric code.
bool HasCipher(int type) { return type != 26; }

}  // namespace

std::string Hex(const std::vector<unsigned char>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  // Stops before an unpaired last digit, so "ABC" gives the single byte AB.
  for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(index, 2), nullptr, 16)));
  }
  return bytes;
}

std::string ByteText(unsigned value) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", value & 0xFF);
  return digits;
}

std::string CountText(unsigned long value) {
  char digits[9];
  // The mask keeps the low four bytes, so the text never outgrows its eight digits; 21 gives
  // "00000015".
  std::snprintf(digits, sizeof digits, "%08lX", value & 0xFFFFFFFF);
  return digits;
}

// For "20300615083000" the bytes 20, 30, 06, 15, 08, 30 and 00 combine to 3B, and the result is
// "203006150830003B".
std::string ClockWithCheck(const std::string& clock) {
  std::vector<unsigned char> record = FromHex(clock);
  unsigned char check = 0;
  for (unsigned char byte : record) check ^= byte;
  record.push_back(check);
  return Hex(record);
}

std::string MakeoutRecord(const std::string& short_text, const std::string& long_text, int lead_byte) {
  std::vector<unsigned char> record(140);
  // The pattern gives 140 different byte values, so a shifted or swapped byte would show.
  for (std::size_t index = 0; index < record.size(); ++index) record[index] = static_cast<unsigned char>(index * 7 + 1);
  // The text fields are cleared of the pattern first. The short text has bytes 20 to 31 and the
  // long one 32 to 51; longer texts are cut and shorter ones end in zeros.
  std::fill(record.begin() + 20, record.begin() + 52, 0);
  std::copy(short_text.begin(), short_text.begin() + std::min<std::size_t>(short_text.size(), 12), record.begin() + 20);
  std::copy(long_text.begin(), long_text.begin() + std::min<std::size_t>(long_text.size(), 20), record.begin() + 32);
  record[124] = static_cast<unsigned char>(lead_byte);
  return Hex(record);
}

IssuedInvoice MakeOut(const ProvisionedToken& token, int type, int kind, const std::string& record) {
  static std::string selected_record(8193, '\0');
  IssuedInvoice invoice;
  if (OX_SelectInvoType(type, selected_record.data()) != 0) {
    ADD_FAILURE() << "select " << type << ": " << LastError();
    return invoice;
  }
  std::string out(2056, '\0');
  if (OX_MakeoutInvo(kind, record.c_str(), out.data()) != 0) {
    ADD_FAILURE() << "make-out: " << LastError();
    return invoice;
  }
  // Drops the unused rest of the buffer, so that the size compared at the end is that of the
  // result alone.
  out.resize(out.find('\0'));
  const ProvisionedType& sizes = token.Type(type);
  std::size_t position = 0;
  // Cuts the next field. The position moves by the full width even when fewer characters were
  // left, so a short result is caught by the final comparison.
  auto take = [&](std::size_t count) {
    std::string piece = out.substr(position, count);
    position += count;
    return piece;
  };
  invoice.numeric_code = take(kNumericCodeCharacters);
  // Without the cipher text the key parts start at character 20 instead of 132.
  if (HasCipher(type)) invoice.cipher_text = take(kCipherCharacters);
  invoice.key_part_1 = take(2 * sizes.issued_length_1);
  invoice.key_part_2 = take(2 * sizes.issued_length_2);
  invoice.issue_time = take(14);
  EXPECT_EQ(position, out.size()) << out;
  return invoice;
}

std::string RequestKey(const ProvisionedType& type, const IssuedInvoice& invoice) {
  return invoice.key_part_1.substr(0, 2 * type.key_length_1) + invoice.key_part_2.substr(0, 2 * type.key_length_2);
}

std::string Query(int mode, const std::string& request) {
  char* block = nullptr;
  if (OX_QueryInvo(mode, request.c_str(), 0, &block) != 0) {
    ADD_FAILURE() << "query mode " << mode << ": " << LastError();
    return "";
  }
  // The text has to be copied before the library's block is released.
  std::string text = block;
  OX_FreeMemory(&block);
  return text;
}

std::string SectionKey(const ProvisionedType& type, unsigned long number) {
  char digits[32];
  // Packed decimal puts two digits in a byte, so number 12 in a four-byte part is "00000012".
  std::snprintf(digits, sizeof digits, "%0*lu", 2 * type.key_length_2, number);
  return type.section_code + digits;
}

std::string VoidRequest(const std::string& key, const std::string& void_time) {
  return key + void_time + std::string(46, '0');
}

std::vector<StoredInvoice> SplitRecords(const ProvisionedType& type, const std::string& decoded) {
  std::vector<StoredInvoice> invoices;
  for (std::size_t at = 0; at < decoded.size();) {
    // Checked before the length fields are read, since they may lie beyond what is left of the
    // text.
    if (decoded.size() - at < kFixedFieldCharacters) {
      ADD_FAILURE() << "a record cut short at " << at << ": " << decoded.substr(at);
      break;
    }
    // An extension text of odd length has a character more than its record's length counts.
    std::size_t extension = std::stoul(decoded.substr(at + kExtensionLengthAt, 4), nullptr, 16);
    // A body of 0x110 bytes gives 14 + 2 * 272 = 558 characters, or 559 when the extension length
    // is odd. Without that extra character the next record would be read one place too early.
    std::size_t length =
        kHeadCharacters + 2 * std::stoul(decoded.substr(at + kBodyLengthAt, 8), nullptr, 16) + extension % 2;
    if (length > decoded.size() - at) {
      ADD_FAILURE() << "a record longer than the text at " << at;
      break;
    }
    StoredInvoice invoice;
    invoice.text = decoded.substr(at, length);
    invoice.flags = std::stoi(invoice.text.substr(kFlagsAt, 2), nullptr, 16);
    invoice.kind = std::stoi(invoice.text.substr(kKindAt, 2), nullptr, 16);
    invoice.issue_time = invoice.text.substr(kIssueTimeAt, 14);
    invoice.key_part_1 = invoice.text.substr(kKeyPartsAt, 2 * type.issued_length_1);
    invoice.key_part_2 = invoice.text.substr(kKeyPartsAt + 2 * type.issued_length_1, 2 * type.issued_length_2);
    // A blank number has no make-out record, so the codes' offset would point at something else;
    // its codes stay empty.
    if (!invoice.Blank()) {
      invoice.numeric_code = invoice.text.substr(kCodesAt, kNumericCodeCharacters);
      if (HasCipher(type.type)) {
        invoice.cipher_text = invoice.text.substr(kCodesAt + kNumericCodeCharacters, kCipherCharacters);
      }
    }
    invoices.push_back(std::move(invoice));
    at += length;
  }
  return invoices;
}

}  // namespace ovix::integration
