// The guard of every device operation: an open token is needed before anything else
// is looked at.
#pragma once

#include "frame/export_support.h"
#include "library.h"

namespace ovix {

template <typename Body>
int DeviceExport(Body&& body) noexcept {
  return GuardedExport([&] { return Device().IsOpen() ? body() : kNotOpen; });
}

}  // namespace ovix
