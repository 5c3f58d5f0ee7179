// The invoice types a token has installed, and the one a session works on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/invoice_type.h"
#include "token/command.h"
#include "token/commands/checked.h"

namespace ovix::sim::token {

struct InvoiceType {
  std::uint8_t number = 0;
  TypeParameters parameters;
};

// The session's selected type as it is installed now: 6985 when none is selected, 6A88
// when it has been removed since.
Checked<InvoiceType> SelectedType(TokenContext& context);

// In ascending order of their numbers.
std::vector<std::uint8_t> InstalledTypes(Database& database, const std::string& disk);

}  // namespace ovix::sim::token
