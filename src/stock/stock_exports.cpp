/*
 * Exports the stock, upload, common data and deletion operations, checking the pointers inside
 * DeviceExport before passing them on.
 */
#include "device/device_export.h"
#include "ovixbase.h"
#include "stock/common_data.h"
#include "stock/stock_data.h"

using namespace ovix;

extern "C" {

int OX_UpdateUploadInfo(int kind, const char* text) {
  return DeviceExport([&] { return text ? UpdateUploadInfo(static_cast<std::uint8_t>(kind), text) : kBadArgument; });
}

int OX_UpdateStockInfo(int mode, const char* text) {
  return DeviceExport([&] { return text ? UpdateStockInfo(static_cast<std::uint8_t>(mode), text) : kBadArgument; });
}

int OX_WriteCommonData(const char* text) {
  return DeviceExport([&] { return text ? WriteCommonData(text) : kBadArgument; });
}

int OX_ReadCommonDataIndex(char* out) {
  return DeviceExport([&] { return out ? ReadCommonDataIndex(out) : kBadArgument; });
}

int OX_ReadCommonData(const char* key, char* out) {
  // `out` goes on as a bare pointer with no size, so the caller's buffer must be large enough for
  // the answer.
  return DeviceExport([&] { return key && out ? ReadCommonData(key, out) : kBadArgument; });
}

}  // extern "C"

int OX_DeleteData(unsigned char mode, char* text) {
  return DeviceExport([&] {
    // Null is accepted for the package deletion alone, which carries no text; TextOrEmpty then
    // supplies the argument.
    return text || mode == kDeleteByPackage ? DeleteData(mode, TextOrEmpty(text)) : kBadArgument;
  });
}
