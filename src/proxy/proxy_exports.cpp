#include "frame/export_support.h"
#include "library.h"
#include "ovixbase.h"

using namespace ovix;

// Neither function has a result to report a fault with.

void OX_SetAddr(char* address, int port, char* path) {
  Contained(0, [&] {
    Proxy().SetAddress(TextOrEmpty(address), port, TextOrEmpty(path));
    return 0;
  });
}

void OX_DisconnectProxy() {
  Contained(0, [] {
    Proxy().Disconnect();
    SetLastError(0);
    return 0;
  });
}
