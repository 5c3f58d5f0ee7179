/*
 * Checks a request, turns its hex into bytes and sends it as one command, voiding through
 * WriteCommand and signing through LongWrite. A request that fails the length or mode checks
 * returns kBadArgument with nothing sent. The key length comes from a device snapshot taken during
 * the call, so accepted lengths change with the selected invoice type.
 */
#include "invoice/void_and_sign.h"

#include <utility>
#include <optional>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"

namespace ovix {
namespace {

constexpr std::size_t kVoidRequestDigitsBesideKey = 60;
constexpr std::uint8_t kSignPreparedData = 0;
constexpr std::uint8_t kSignFramedText = 1;
constexpr std::size_t kFramedRequestLength = 480;
constexpr std::size_t kFramedKeyExtra = 4;

// The key (and four more bytes) from hex, the free text's length in two bytes, the text
// as it is, zeros up to 480 bytes. Nothing when the text cannot fill that frame.
std::optional<std::vector<std::uint8_t>> FramedSignRequest(std::string_view text) {
  const std::size_t key_bytes = Device().Snapshot().type_parameters.KeyLength() + kFramedKeyExtra;
  // KeyLength can reach 510, so the second test keeps the unsigned subtraction below from
  // wrapping. A 32-byte key gives 36 key bytes, 72 digits and room for 442 characters.
  if (text.size() < 2 * key_bytes || key_bytes + 2 > kFramedRequestLength) return std::nullopt;
  const std::string_view free_text = text.substr(2 * key_bytes);
  if (free_text.size() > kFramedRequestLength - 2 - key_bytes) return std::nullopt;
  std::vector<std::uint8_t> request = HexToBytes(text.substr(0, 2 * key_bytes));
  // High byte first: 300 characters give 0x01, 0x2C.
  request.push_back(static_cast<std::uint8_t>(free_text.size() >> 8));
  request.push_back(static_cast<std::uint8_t>(free_text.size()));
  request.insert(request.end(), free_text.begin(), free_text.end());
  request.resize(kFramedRequestLength, 0);
  return request;
}

}  // namespace

int BlankoutInvo(std::string_view request) {
  if (request.size() != 2 * Device().Snapshot().type_parameters.KeyLength() + kVoidRequestDigitsBesideKey) {
    return kBadArgument;
  }
  std::vector<std::uint8_t> bytes = HexToBytes(request);
  // The same two bytes MakeoutInvo sets at its issue mark; a 32-byte key makes 62 bytes from 124
  // digits, 64 sent.
  bytes.insert(bytes.end(), {0x02, 0x00});
  return RecordStatus(Device().WriteCommand(Command::kBlankoutInvo, 0, 0, bytes));
}

int SignInvo(std::uint8_t mode, std::string_view text) {
  std::vector<std::uint8_t> request;
  if (mode == kSignPreparedData) {
    request = HexToBytes(text);
  } else if (mode == kSignFramedText) {
    std::optional<std::vector<std::uint8_t>> framed = FramedSignRequest(text);
    if (!framed) return kBadArgument;
    request = std::move(*framed);
  } else {
    return kBadArgument;
  }
  return RecordStatus(Device().LongWrite(Command::kSignInvo, mode, request));
}

}  // namespace ovix
