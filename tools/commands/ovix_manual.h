// What ovix's manual page says beyond its command tree.
#pragma once

#include "reference/manual_pages.h"

namespace ovix::tool {

reference::ProgramManual OvixManual();

}  // namespace ovix::tool
