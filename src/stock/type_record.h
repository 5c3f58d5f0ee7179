// The type record that the token returns for the selected invoice type: a short head
// with the length of its entry list, then four-byte entries (tag, two values, an unused
// byte). It comes from the token, so any bytes at all must be taken safely.
#pragma once

#include <cstdint>
#include <span>

#include "invoice/invoice_type_parameters.h"

namespace ovix {

// The two values of each entry tagged 0x00, 0x01, 0xFE or 0xFF go into `parameters`, a
// later entry overriding an earlier one; a tag that does not occur leaves its values as
// they were. Only the record's first 126 bytes (30 entries) are looked at.
void TakeTypeParameters(std::span<const std::uint8_t> record, InvoiceTypeParameters& parameters);

// Exactly as long as its head says, and at least seven entries.
bool IsWellFormedTypeRecord(std::span<const std::uint8_t> record);

}  // namespace ovix
