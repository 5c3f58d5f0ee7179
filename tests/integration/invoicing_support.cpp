#include "integration/invoicing_support.h"

#include <gtest/gtest.h>

#include <vector>

#include "ovixbase.h"

namespace ovix::integration {
namespace {

constexpr int kNumericCodeCharacters = 20;
constexpr int kCipherCharacters = 112;

std::string Hex(const std::vector<unsigned char>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

}  // namespace

std::string MakeoutRecord(const std::string& short_text, const std::string& long_text, int lead_byte) {
  std::vector<unsigned char> record(140);
  for (std::size_t index = 0; index < record.size(); ++index) record[index] = static_cast<unsigned char>(index * 7 + 1);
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
  out.resize(out.find('\0'));
  const ProvisionedType& sizes = token.Type(type);
  bool has_cipher = type != 26;
  std::size_t position = 0;
  auto take = [&](std::size_t count) {
    std::string piece = out.substr(position, count);
    position += count;
    return piece;
  };
  invoice.numeric_code = take(kNumericCodeCharacters);
  if (has_cipher) invoice.cipher_text = take(kCipherCharacters);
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
  std::string text = block;
  OX_FreeMemory(&block);
  return text;
}

}  // namespace ovix::integration
