#include "frame/export_support.h"
#include "ovixbase.h"

using namespace ovix;

namespace {

// Neither setting function has a result to report a fault with.
template <typename Body>
void SwallowingExport(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

std::string_view TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void OX_SetAddr(char* address, int port, char* path) {
  SwallowingExport([&] { Proxy().SetAddress(TextOrEmpty(address), port, TextOrEmpty(path)); });
}

void OX_DisconnectProxy() {
  SwallowingExport([] {
    Proxy().Disconnect();
    SetLastError(0);
  });
}
