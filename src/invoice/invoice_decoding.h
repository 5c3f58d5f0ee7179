// Stored invoices come back from the token as a stream of binary records in hex text;
// the invoicing client wants each one with its codes printable exactly as they were at
// issue, its extension as text in place of the trailer, and the head's lengths to match.
#pragma once

#include <cstdint>
#include <string>

#include "invoice/invoice_type_parameters.h"

namespace ovix {

// A record's body length claims more than the text holds.
inline constexpr int kIncompleteInvoiceRecord = 2;

// Rewrites `text` record by record and returns 0, or kIncompleteInvoiceRecord. Either
// way the records before the one decoding stopped at are rewritten and the rest is left
// as it was. Decoding stops with 0 at a field that starts past the end of the text and
// at a record whose lengths leave no room for its codes and trailer after the fields the
// decoding reads. Each record's next one is looked for at its own end, however long its
// rewritten form; its length field counts the rewritten body, half characters dropped.
// A code the parameters cannot render stays as hex.
int DecodeInvoiceRecords(std::uint8_t type, const InvoiceTypeParameters& parameters,
                         std::string& text);

}  // namespace ovix
