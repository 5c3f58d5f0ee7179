// An invariant broken by some input is a finding: abort, so that libFuzzer keeps it.
#pragma once

#include <cstdlib>

namespace ovix::fuzz {

inline void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace ovix::fuzz
