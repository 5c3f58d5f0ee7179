/*
 * Runs the token's basic commands and turns their replies into text. Each function sends its
 * command through the shared Device() and passes the status through RecordStatus. OpenApp opens
 * the device before its command and CloseApp closes it after its own; the others use the device as
 * they find it. The PIN functions return RecordStatus's result, while the rest reduce a failure to
 * kFailed and leave any output argument untouched.
 */
#include "device/token_services.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "frame/convert_base.h"
#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"

namespace ovix {
namespace {

constexpr std::size_t kOpenReplyLength = 256;
constexpr std::size_t kShortReplyLength = 1024;
constexpr std::size_t kRandomResultLength = 256;
constexpr std::size_t kClockLength = 7;

using PinField = std::array<std::uint8_t, kMaxPinLength>;

// The PIN's characters as they are, zero-filled to 8 bytes.
std::optional<PinField> MakePinField(std::string_view pin) {
  if (pin.empty() || pin.size() > kMaxPinLength) return std::nullopt;
  PinField field{};
  std::copy(pin.begin(), pin.end(), field.begin());
  return field;
}

// The commands with short replies read into a 1024-byte buffer.
std::uint32_t ReadShortReply(Command code, std::uint8_t p1, std::vector<std::uint8_t>& reply) {
  return Device().ReadReply(code, p1, kShortReplyLength, reply);
}

}  // namespace

int OpenApp(std::uint8_t application, std::string& reply_hex) {
  OvixDevice& device = Device();
  if (device.SelectAndOpen("ZELNORIK", "OVIXDV", std::nullopt, 0) != 0) return kFailed;
  std::array<std::uint8_t, kOpenReplyLength> reply{};
  std::size_t received = 0;
  if (RecordStatus(device.ReadCommand(Command::kOpenApp, application, 0, reply, received)) != kOk) {
    return kFailed;
  }
  // Only the bytes received count: the rest of the 256-byte buffer is zero fill and must reach
  // neither the device's record nor the caller.
  std::span<const std::uint8_t> delivered = std::span(reply).first(received);
  device.RecordOpenedApplication(application, delivered);
  reply_hex = BytesToHex(delivered);
  // A token opened anew starts its proxy conversation on a fresh connection.
  Proxy().Disconnect();
  return kOk;
}

int CloseApp() {
  OvixDevice& device = Device();
  // A failed close command returns early, with the application still recorded and the device not
  // closed here.
  if (RecordStatus(device.WriteCommand(Command::kCloseApp, 0, 0)) != kOk) return kFailed;
  device.ForgetApplication();
  device.Close();
  return kOk;
}

int CheckPin(std::string_view pin) {
  std::optional<PinField> field = MakePinField(pin);
  if (!field) return kBadArgument;
  return RecordStatus(Device().WriteCommand(Command::kCheckPin, 0, 0, *field));
}

int ModifyPin(std::string_view old_pin, std::string_view new_pin) {
  std::optional<PinField> old_field = MakePinField(old_pin);
  std::optional<PinField> new_field = MakePinField(new_pin);
  if (!old_field || !new_field) return kBadArgument;
  // The old PIN takes bytes 0 to 7 and the new one bytes 8 to 15, so a short PIN does not shift
  // the other.
  std::array<std::uint8_t, 2 * kMaxPinLength> request{};
  std::copy(old_field->begin(), old_field->end(), request.begin());
  std::copy(new_field->begin(), new_field->end(), request.begin() + kMaxPinLength);
  return RecordStatus(Device().WriteCommand(Command::kModifyPin, 0, 0, request));
}

int GetRand(std::uint8_t count, std::string& hex) {
  std::vector<std::uint8_t> reply;
  if (RecordStatus(ReadShortReply(Command::kGetRand, count, reply)) != kOk) return kFailed;
  std::array<std::uint8_t, kRandomResultLength> result{};
  std::copy_n(reply.begin(), std::min(reply.size(), result.size()), result.begin());
  // A count is at most 255, so it stays within the 256-byte result. With count 16 and a reply of
  // 10 bytes, the text has 32 digits, the last 12 of them 0.
  hex = BytesToHex(std::span(result).first(count));
  return kOk;
}

int GetClock(std::string& digits) {
  std::vector<std::uint8_t> reply;
  if (RecordStatus(ReadShortReply(Command::kGetClock, 0, reply)) != kOk) return kFailed;
  // A reply shorter than 7 bytes is padded with zeros, so the text has 14 digits either way; bytes
  // past the seventh are ignored.
  reply.resize(std::max(reply.size(), kClockLength), 0);
  digits = BytesToHex(std::span(reply).first(kClockLength));
  return kOk;
}

int GetCurStatus(std::string& bits) {
  std::vector<std::uint8_t> reply;
  if (RecordStatus(ReadShortReply(Command::kGetCurStatus, 0, reply)) != kOk) return kFailed;
  reply.resize(std::max<std::size_t>(reply.size(), 2), 0);
  char word[8];
  // The first byte is the high one: a reply of 12 34 (hex) gives the word 1234 and the bits
  // 0001001000110100.
  std::snprintf(word, sizeof word, "%.4x", static_cast<unsigned>(reply[0] << 8 | reply[1]));
  ConvertBase(word, 16, bits, 2, 16);
  return kOk;
}

}  // namespace ovix
