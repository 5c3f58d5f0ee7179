/*
 * Chooses the transport for a token, with a test's transport overriding both real ones. Each real
 * transport is a single shared object, constructed on first use.
 */
#include "device/linux_sg_transport.h"
#include "device/simulator_transport.h"
#include "device/transport_for_testing.h"
#include "frame/never_destroyed.h"

namespace ovix {
namespace {

Transport* testing_transport = nullptr;

// Never destroyed, like the objects that use them.
LinuxSgTransport& HostDevices() {
  static NeverDestroyed<LinuxSgTransport> transport;
  return transport.get();
}

SimulatorTransport& Simulator() {
  static NeverDestroyed<SimulatorTransport> transport;
  return transport.get();
}

}  // namespace

void UseTransportForTesting(Transport* transport) { testing_transport = transport; }

Transport& DiscoveryTransport() {
  if (testing_transport != nullptr) return *testing_transport;
  if (!SimulatorSocketSetting().empty()) return Simulator();
  return HostDevices();
}

// The path decides here, not OVIX_TOKEN_SIM, so a "sim:" path still reaches the simulator after
// that setting has changed.
Transport& TransportForPath(std::string_view path) {
  if (testing_transport != nullptr) return *testing_transport;
  if (path.starts_with(kSimulatorPathPrefix)) return Simulator();
  return HostDevices();
}

}  // namespace ovix
