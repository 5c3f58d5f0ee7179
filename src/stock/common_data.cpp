#include "stock/common_data.h"

#include <cstdint>
#include <span>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "invoice/invoice_encoding.h"
#include "library.h"

namespace ovix {
namespace {

constexpr std::size_t kKeyBytes = kCommonDataKeyDigits / 2;

}  // namespace

int WriteCommonData(std::string_view text) {
  if (text.size() < kCommonDataKeyDigits) return kBadArgument;
  std::vector<std::uint8_t> item = HexToBytes(text.substr(0, kCommonDataKeyDigits));
  item.insert(item.end(), text.begin() + kCommonDataKeyDigits, text.end());
  return RecordStatus(Device().LongWrite(Command::kWriteCommonData, 0, item));
}

int ReadCommonDataIndex(std::string& hex) {
  return RecordStatus(
      Device().LongRead(CommandBlock(Command::kReadCommonDataIndex, 0, 1), OvixDevice::kMaxLongReadLength, hex));
}

int ReadCommonData(std::string_view key, std::string& text) {
  if (key.size() != kCommonDataKeyDigits) return kBadArgument;
  const std::vector<std::uint8_t> key_bytes = HexToBytes(key);
  std::string hex;
  if (int result = RecordStatus(Device().ReadCommonData(std::span<const std::uint8_t, kKeyBytes>(key_bytes), hex));
      result != kOk) {
    return result;
  }
  text.clear();
  HexToText(hex, text);
  return kOk;
}

}  // namespace ovix
