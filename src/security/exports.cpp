/*
 * Exported entry points for the token's security commands. Each runs its body inside DeviceExport,
 * refuses null pointers it cannot use, and passes views of the caller's memory to the function
 * that does the work. Results are gathered in a local object first and reach the caller only on
 * success.
 */
#include <cstring>

#include "device/device_export.h"
#include "frame/byte_parts.h"
#include "ovixbase.h"
#include "security/key_update.h"
#include "security/secure_commands.h"
#include "security/token_crypto.h"

using namespace ovix;

extern "C" {

int OX_ClientExeSafeCmd(const char* command) {
  return DeviceExport([&] { return command ? ClientExeSafeCmd(command) : kBadArgument; });
}

int OX_ClientGenerateInsideAuth(const char* random, char* out) {
  return DeviceExport([&] {
    if (random == nullptr) return kBadArgument;
    return WithTextResult(out, [&](std::string& answer) { return ClientGenerateInsideAuth(random, answer); });
  });
}

int OX_ClientUpdateKey(const char* data) {
  return DeviceExport([&] { return data ? ClientUpdateKey(data) : kBadArgument; });
}

// Only the low 8 bits of `mode` count. Every failure of DataEnDecrypt is reported as kFailed, and
// `*result` is set on success only.
int OX_DataEnDecrypt(int mode, const char* text, char** result) {
  return DeviceExport([&] {
    if (text == nullptr || result == nullptr) return kBadArgument;
    std::string plain_or_hex;
    if (DataEnDecrypt(static_cast<std::uint8_t>(mode), text, plain_or_hex) != kOk) return kFailed;
    *result = NewTextBlock(plain_or_hex);
    return kOk;
  });
}

int OX_DataEnDecryptEx(int mode, const unsigned char* data, unsigned int length,
                       unsigned char* out, unsigned int* out_length) {
  return DeviceExport([&] {
    // Null data is accepted when the length is 0. `out_length` is written but never read, so the
    // caller must give `out` room for the whole result beforehand.
    if ((data == nullptr && length != 0) || out == nullptr || out_length == nullptr) return kBadArgument;
    std::vector<std::uint8_t> result;
    int status = DataEnDecryptEx(static_cast<std::uint8_t>(mode), std::span(data, length), result);
    if (status != kOk) return status;
    // The input has been processed by now, so `out` may be the same buffer as `data`.
    std::memcpy(out, result.data(), result.size());
    *out_length = static_cast<unsigned int>(result.size());
    return kOk;
  });
}

}  // extern "C"

// The result may be hundreds of MiB: its bytes are kept as they come and their hex is
// written once, into `out`, and only when every part has come, so that a failed read
// leaves the caller's buffer as it was.
int OX_GetExeResult(char* out) {
  return DeviceExport([&] {
    if (out == nullptr) return kBadArgument;
    ByteParts result;
    // Parts collect in `result` through its receiver. Written as hex they take two characters per
    // byte, which `out` must be able to hold.
    int status = GetExeResult(OvixDevice::kMaxLongReadLength, result.Receiver());
    if (status == kOk) result.WriteHexText(out);
    return status;
  });
}

int OX_ExeSafeCmd(unsigned char* package, unsigned long package_length, unsigned char* data,
                  unsigned long data_length, unsigned char p1) {
  return DeviceExport([&] {
    constexpr unsigned long kMaxLength = 0xFFFFFFFFul;
    // On 64-bit Linux an unsigned long can exceed 32 bits, so larger lengths are refused before a
    // span is made. A null pointer with length 0 stands for an empty part.
    if (package_length > kMaxLength || data_length > kMaxLength || (package == nullptr && package_length != 0) ||
        (data == nullptr && data_length != 0)) {
      return kBadArgument;
    }
    return ExeSafeCmd(std::span(package, package_length), std::span(data, data_length), p1);
  });
}

// An empty factor is accepted, a null one is not; the key id "0000" renews the whole list.
int OX_UpdateKey(char* key_id, char* factor) {
  return DeviceExport([&] { return key_id && factor ? UpdateKey(key_id, factor) : kBadArgument; });
}
