/*
 * C entry points that check raw arguments and hand them to the token services. Except for opening
 * and closing, each goes through DeviceExport, so a token that is not open is reported before a
 * null text is. Replies are built as strings and reach the caller's buffer through WithTextResult.
 */
#include "device/device_export.h"
#include "device/protected_settings.h"
#include "device/token_services.h"
#include "ovixbase.h"

using namespace ovix;

extern "C" {

// Uses GuardedExport directly, since DeviceExport would answer kNotOpen before OpenApp could run.
int OX_OpenApp(int application, char* out) {
  return GuardedExport([&] {
    return WithTextResult(out, [&](std::string& reply) {
      return OpenApp(static_cast<std::uint8_t>(application), reply);
    });
  });
}

int OX_CloseApp(void) {
  return GuardedExport([] { return CloseApp(); });
}

int OX_CheckPIN(const char* pin) {
  return DeviceExport([&] { return pin ? CheckPin(pin) : kBadArgument; });
}

int OX_ModifyPIN(const char* old_pin, const char* new_pin) {
  return DeviceExport([&] { return old_pin && new_pin ? ModifyPin(old_pin, new_pin) : kBadArgument; });
}

int OX_GetRand(int count, char* out) {
  return DeviceExport([&] {
    return WithTextResult(out, [&](std::string& hex) {
      // Only the low byte of `count` is passed on: 258 arrives as 2.
      return GetRand(static_cast<std::uint8_t>(count), hex);
    });
  });
}

int OX_GetClock(char* out) {
  return DeviceExport([&] { return WithTextResult(out, GetClock); });
}

int OX_GetCurStatus(char* out) {
  return DeviceExport([&] { return WithTextResult(out, GetCurStatus); });
}

int OX_SetClock(int type, const char* text) {
  return DeviceExport([&] { return text ? SetClock(static_cast<std::uint8_t>(type), text) : kBadArgument; });
}

}  // extern "C"

int OX_UnlockPIN() {
  return DeviceExport([] { return UnlockPin(); });
}
