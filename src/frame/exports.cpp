/*
 * Renders the last error into the caller's buffer and frees text blocks, nulling the caller's
 * pointer so that a second call frees nothing.
 */
#include <cstdlib>

#include "frame/export_support.h"
#include "ovixbase.h"

using namespace ovix;

extern "C" {

int OX_GetLastErr(char* out) {
  if (out == nullptr) return 0;
  std::string text = LastErrorText(LastError());
  WriteText(out, text);
  return static_cast<int>(text.size());
}

void OX_FreeMemory(char** block) {
  if (block == nullptr) return;
  std::free(*block);
  *block = nullptr;
}

}  // extern "C"
