/*
 * Exports with C linkage that run the invoice type functions inside DeviceExport; int arguments
 * are narrowed to one byte on the way, so 256 arrives as 0.
 */
#include <optional>
#include <string>

#include "device/device_export.h"
#include "ovixbase.h"
#include "stock/invoice_types.h"

using namespace ovix;

extern "C" {

int OX_UpdateInvoType(int mode, int first, int second, const char* text) {
  return DeviceExport([&] {
    if (text == nullptr) return kBadArgument;
    return UpdateInvoType(static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(first),
                          static_cast<std::uint8_t>(second), text);
  });
}

int OX_QueryInvoType(char* out) {
  return DeviceExport([&] { return WithTextResult(out, QueryInvoType); });
}

int OX_SelectInvoType(int type, char* out) {
  return DeviceExport([&] {
    if (out == nullptr) return kBadArgument;
    std::optional<std::string> record_hex;
    const int result = SelectInvoType(static_cast<std::uint8_t>(type), record_hex);
    // Whether out is written depends on the record alone, not on result; without a record it keeps
    // its old content.
    if (record_hex) WriteText(out, *record_hex);
    return result;
  });
}

}  // extern "C"
