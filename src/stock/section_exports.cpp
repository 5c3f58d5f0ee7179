/*
 * Exports the invoice section operations to C callers, running each inside DeviceExport and
 * narrowing the integer arguments to one byte.
 */
#include "device/device_export.h"
#include "ovixbase.h"
#include "stock/invoice_sections.h"

using namespace ovix;

extern "C" {

int OX_WriteInvoSection(int mode, int flag, const char* text) {
  return DeviceExport([&] {
    // Only null is refused here; an empty text goes on to WriteInvoSection.
    if (text == nullptr) return kBadArgument;
    return WriteInvoSection(static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(flag), text);
  });
}

int OX_QueryInvoSection(int kind, char* out) {
  return DeviceExport([&] {
    return WithTextResult(out, [&](std::string& hex) {
      return QueryInvoSection(static_cast<std::uint8_t>(kind), hex);
    });
  });
}

int OX_DeleteUnusedInvoSection(int mode, int kind, const char* text) {
  return DeviceExport([&] {
    if (text == nullptr) return kBadArgument;
    // Both numbers lose their high bits: a kind of 257 arrives as 1.
    return DeleteUnusedInvoSection(static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(kind), text);
  });
}

}  // extern "C"
