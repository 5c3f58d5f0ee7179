/*
 * Exported wrappers that turn C pointers into the library's types; a null `code` or `out` is
 * refused, a null `text` goes through TextOrEmpty.
 */
#include <charconv>

#include "frame/export_support.h"
#include "invoice/nibble_check.h"
#include "ovixbase.h"
#include "proxy/scan_codes.h"

using namespace ovix;

int OX_CheckHYM(unsigned char kind, char* code) {
  if (code == nullptr) return kBadArgument;
  return CheckHym(kind, code);
}

// `out` needs two characters: one hex digit and the NUL.
int OX_GetPlainCheck(char* text, char* out) {
  if (out == nullptr) return kBadArgument;
  *std::to_chars(out, out + 1, NibbleCheck(TextBytes(TextOrEmpty(text))), 16).ptr = '\0';
  return kOk;
}
