// Seeds from the simulated proxy: each of the eleven requests as the library writes it,
// the reply the proxy gives it, a refusal, and the restored code of a long code scan.
#pragma once

#include <map>
#include <string>

#include "crypto/sm4.h"
#include "seeds/seed_files.h"
#include "seeds/token_seeds.h"
#include "state/state_store.h"
#include "world/provisioning.h"

namespace ovix::fuzz {

void WriteProxySeeds(sim::StateStore& store, const sim::ProvisionedToken& token,
                     const std::map<std::string, sim::Key>& keys, const ScannedInvoice& invoice,
                     const SeedFiles& seeds);

}  // namespace ovix::fuzz
