#include "library.h"

#include <pthread.h>

#include "frame/export_support.h"
#include "frame/never_destroyed.h"
#include "log/diagnostic_log.h"

namespace ovix {
namespace {

// One translation unit, so that construction follows declaration order: the log comes
// first, since everything traces to it. None of them is ever destroyed (see
// NeverDestroyed).
constinit NeverDestroyed<DiagnosticLog> diagnostic_log;
NeverDestroyed<OvixDevice> device(diagnostic_log.get());
NeverDestroyed<ProxyClient> proxy(diagnostic_log.get());

// A child forked by a multithreaded host has only the forking thread; a lock another
// thread held at the fork would never be released there.
[[maybe_unused]] const int child_locks_renewed = pthread_atfork(nullptr, nullptr, [] {
  diagnostic_log.get().RenewInChild();
  device.get().RenewLockInChild();
  proxy.get().RenewLockInChild();
});

// Unloading gives back what the system would otherwise hold for a library that is gone:
// the proxy's socket, the token's descriptor, then the log's day files. Memory stays, so
// a late caller still finds whole objects; a call in progress keeps what it uses.
struct SystemResourcesRelease {
  ~SystemResourcesRelease() {
    CancellationHeldOff held_off;
    proxy.get().ReleaseWhenIdle();
    device.get().ReleaseWhenIdle();
    diagnostic_log.get().ReleaseDayFiles();
  }
} system_resources_release;

}  // namespace

DiagnosticLog& Log() { return diagnostic_log.get(); }
OvixDevice& Device() { return device.get(); }
ProxyClient& Proxy() { return proxy.get(); }

}  // namespace ovix
