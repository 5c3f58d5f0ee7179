/*
 * C entry points that run their work inside DeviceExport and answer a null pointer with
 * kBadArgument before a string_view is made.
 */
#include "device/device_export.h"
#include "invoice/void_and_sign.h"
#include "ovixbase.h"

using namespace ovix;

extern "C" {

int OX_BlankoutInvo(const char* request) {
  return DeviceExport([&] { return request ? BlankoutInvo(request) : kBadArgument; });
}

int OX_SignInvo(int mode, const char* text) {
  return DeviceExport([&] { return text ? SignInvo(static_cast<std::uint8_t>(mode), text) : kBadArgument; });
}

}  // extern "C"
