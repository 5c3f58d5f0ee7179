// Seeds from the simulated token: its type records, query replies of stored invoices
// of every provisioned type, the frames of the conversation that made them, and the
// codes printed on those invoices.
#pragma once

#include <string>

#include "common/bytes.h"
#include "crypto/sm4.h"
#include "seeds/seed_files.h"
#include "state/state_store.h"
#include "world/provisioning.h"

namespace ovix::fuzz {

// What the proxy's scan messages are asked about one of the invoices.
struct ScannedInvoice {
  std::string invoice_date;  // YYYYMMDD
  sim::Bytes cipher_source;
  sim::Bytes key_and_time;     // the key parts as issued and the issue time
  std::string numeric_digits;  // as printed after the lead
};

// The largest query reply seed stays just within `decoding_max_len`; a type record
// installed beside the provisioned ones goes under `management_key`.
ScannedInvoice WriteTokenSeeds(sim::StateStore& store, const sim::ProvisionedToken& token,
                               const sim::Key& management_key, std::size_t decoding_max_len, const SeedFiles& seeds);

}  // namespace ovix::fuzz
