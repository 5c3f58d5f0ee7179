/*
 * C entry points of the invoice operations: each refuses null pointers with kBadArgument and runs
 * its operation inside DeviceExport, and the two that return text deliver it only on success.
 */
#include "device/device_export.h"
#include "invoice/makeout.h"
#include "invoice/query.h"
#include "invoice/void_and_sign.h"
#include "ovixbase.h"

using namespace ovix;

extern "C" {

int OX_MakeoutInvo(int kind, const char* record, char* out) {
  return DeviceExport([&] {
    if (record == nullptr) return kBadArgument;
    return WithTextResult(out, [&](std::string& text) { return MakeoutInvo(static_cast<std::uint8_t>(kind), record, text); });
  });
}

int OX_QueryInvo(int mode, const char* request, int qualifier, char** out) {
  return DeviceExport([&] {
    if (request == nullptr || out == nullptr) return kBadArgument;
    std::string text;
    int result = QueryInvo(static_cast<std::uint8_t>(mode), request, static_cast<std::uint8_t>(qualifier), text);
    // The caller owns the block and releases it with OX_FreeMemory; after a failure *out still
    // holds its old value.
    if (result == kOk) *out = NewTextBlock(text);
    return result;
  });
}

int OX_BlankoutInvo(const char* request) {
  return DeviceExport([&] { return request ? BlankoutInvo(request) : kBadArgument; });
}

int OX_SignInvo(int mode, const char* text) {
  // The narrowing keeps the low eight bits, so a mode of 257 arrives as 1.
  return DeviceExport([&] { return text ? SignInvo(static_cast<std::uint8_t>(mode), text) : kBadArgument; });
}

}  // extern "C"
