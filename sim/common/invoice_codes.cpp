#include "common/invoice_codes.h"

#include "common/packed_decimal.h"

namespace ovix::sim {
namespace {

std::uint64_t CodeValue(const Key& key, ByteView plain) {
  std::array<std::uint8_t, kBlockSize> tag = ComputeCmac(key, plain);
  return ReadBigEndian(tag, 0, 8);
}

std::uint64_t ReduceToDigits(std::uint64_t value, std::size_t digits) {
  if (digits >= 20) return value;
  std::uint64_t modulus = 1;
  for (std::size_t index = 0; index < digits; ++index) modulus *= 10;
  return value % modulus;
}

std::size_t SummaryLength(std::size_t issued_length_1, std::size_t issued_length_2) {
  return 3 + issued_length_1 + issued_length_2 + 7 + 1;
}

}  // namespace

Bytes NumericCode(const Key& key, ByteView plain, const TypeParameters& parameters) {
  Bytes code;
  AppendBigEndian(code, ReduceToDigits(CodeValue(key, plain), parameters.NumericCodeDigits()),
                  std::min<std::size_t>(parameters.numeric_code_length, 8));
  // A field wider than 8 bytes is led by zeros.
  code.insert(code.begin(), parameters.numeric_code_length - code.size(), 0);
  return code;
}

std::string NumericCodeDigits(const Key& key, ByteView plain, std::size_t digits) {
  std::string text = std::to_string(ReduceToDigits(CodeValue(key, plain), digits));
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

Bytes CipherSource(const Key& key, const InvoiceSummary& summary, std::size_t length) {
  Bytes plain{summary.type, static_cast<std::uint8_t>(summary.key_part_1.size()),
              static_cast<std::uint8_t>(summary.key_part_2.size())};
  Append(plain, summary.key_part_1);
  Append(plain, summary.key_part_2);
  Append(plain, summary.issue_time);
  plain.push_back(summary.kind);
  plain.resize(length, 0);
  return Encrypt(key, plain);
}

std::optional<OpenedSource> OpenCipherSource(const Key& key, ByteView source) {
  if (source.size() < kBlockSize) return std::nullopt;
  Bytes first = Decrypt(key, source.first(kBlockSize));
  std::size_t needed = SummaryLength(first[1], first[2]);
  std::size_t blocks = (needed + kBlockSize - 1) / kBlockSize * kBlockSize;
  if (blocks > source.size()) return std::nullopt;
  Bytes opened = Decrypt(key, source.first(blocks));
  for (std::size_t index = needed; index < opened.size(); ++index) {
    if (opened[index] != 0) return std::nullopt;
  }
  OpenedSource result;
  InvoiceSummary& summary = result.summary;
  summary.type = opened[0];
  auto part = [&](std::size_t offset, std::size_t length) {
    return Bytes(opened.begin() + static_cast<std::ptrdiff_t>(offset),
                 opened.begin() + static_cast<std::ptrdiff_t>(offset + length));
  };
  summary.key_part_1 = part(3, first[1]);
  summary.key_part_2 = part(3 + first[1], first[2]);
  summary.issue_time = part(3 + first[1] + first[2], 7);
  summary.kind = opened[needed - 1];
  if (!ParseClockRecord(summary.issue_time)) return std::nullopt;
  result.opened = std::move(opened);
  return result;
}

}  // namespace ovix::sim
