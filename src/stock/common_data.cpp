/*
 * Moves items between the caller and the token's store. A write packs key bytes and item
 * characters into one buffer for a single long write; the reads collect arriving parts in a local
 * ByteParts and turn to the caller's buffer only after a good status.
 */
#include "stock/common_data.h"

#include <cstdint>
#include <span>
#include <vector>

#include "frame/byte_parts.h"
#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"

namespace ovix {
namespace {

constexpr std::size_t kKeyBytes = kCommonDataKeyDigits / 2;

}  // namespace

int WriteCommonData(std::string_view text) {
  if (text.size() < kCommonDataKeyDigits) return kBadArgument;
  std::vector<std::uint8_t> item = HexToBytes(text.substr(0, kCommonDataKeyDigits));
  // Only the key is converted: 24 digits followed by "abc" make an item of 12 + 3 = 15 bytes.
  item.insert(item.end(), text.begin() + kCommonDataKeyDigits, text.end());
  return RecordStatus(Device().LongWrite(Command::kWriteCommonData, 0, item));
}

int ReadCommonDataIndex(char* out) {
  ByteParts index;
  int result = RecordStatus(Device().LongRead(CommandBlock(Command::kReadCommonDataIndex, 0, 1),
                                              OvixDevice::kMaxLongReadLength, index.Receiver()));
  if (result == kOk) index.WriteHexText(out);
  return result;
}

int ReadCommonData(std::string_view key, char* out) {
  // The fixed-size span below relies on this check: its length must be exactly 12 bytes, which 24
  // digits make.
  if (key.size() != kCommonDataKeyDigits) return kBadArgument;
  const std::vector<std::uint8_t> key_bytes = HexToBytes(key);
  ByteParts item;
  int result =
      RecordStatus(Device().ReadCommonData(std::span<const std::uint8_t, kKeyBytes>(key_bytes), item.Receiver()));
  if (result == kOk) item.WriteTextToFirstZero(out);
  return result;
}

}  // namespace ovix
