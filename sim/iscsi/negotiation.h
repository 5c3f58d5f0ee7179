// The answers a target gives to the keys of login: no authentication, no digests, one
// connection, no immediate or unsolicited data, error recovery level 0.
#pragma once

#include <cstdint>
#include <string>

#include "iscsi/text_keys.h"

namespace ovix::sim::iscsi {

struct SessionTerms {
  bool discovery = false;
  std::string target_name;
  // What the initiator takes in one data segment, and this target sends in one burst.
  std::uint32_t initiator_max_data = 8192;
  std::uint32_t max_burst = 262144;
  bool authentication_refused = false;
};

// Our answer to `offered`; what they settle goes into `terms`.
TextKeys Negotiate(const TextKeys& offered, SessionTerms& terms);

}  // namespace ovix::sim::iscsi
