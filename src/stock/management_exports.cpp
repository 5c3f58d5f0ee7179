/*
 * Exports the management data operations to C callers. Each call runs inside DeviceExport; the
 * writes refuse null texts first, and the reads hand the caller's buffer to WithTextResult with a
 * callback that fills a string.
 */
#include "device/device_export.h"
#include "ovixbase.h"
#include "stock/management_data.h"

using namespace ovix;

extern "C" {

int OX_WriteManageData(int mode, const char* text) {
  // Only the low byte of `mode` counts: 256 arrives as mode 0.
  return DeviceExport([&] { return text ? WriteManageData(static_cast<std::uint8_t>(mode), text) : kBadArgument; });
}

int OX_SendManageData(int mode, const char* first, const char* second) {
  return DeviceExport([&] {
    // Both texts must be present, even in modes that send `first` alone.
    return first && second ? SendManageData(static_cast<std::uint8_t>(mode), first, second) : kBadArgument;
  });
}

int OX_ReadManageData(int selector, char* out) {
  return DeviceExport([&] {
    return WithTextResult(out, [&](std::string& hex) {
      return ReadManageData(static_cast<std::uint8_t>(selector), hex);
    });
  });
}

int OX_ReadLastDeclareDate(int kind, char* out) {
  return DeviceExport([&] {
    return WithTextResult(out, [&](std::string& digits) {
      return ReadLastDeclareDate(static_cast<std::uint8_t>(kind), digits);
    });
  });
}

int OX_QuerySummary(char* out) {
  return DeviceExport([&] { return WithTextResult(out, QuerySummary); });
}

}  // extern "C"
