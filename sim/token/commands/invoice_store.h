// The invoices table. Its flags column is always the stored record's flags byte, so a
// change goes through the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "state/database.h"
#include "token/commands/invoice_record.h"

namespace ovix::sim::token {

struct StoredInvoice {
  std::int64_t sequence = 0;
  Bytes key;  // the issued key
  Bytes record;
};

std::optional<StoredInvoice> FindInvoice(Database& database, const std::string& disk, std::uint8_t type,
                                         ByteView issued_key);
// In issue order; dates are 8 digits YYYYMMDD and both ends count.
std::vector<StoredInvoice> InvoicesIssuedBetween(Database& database, const std::string& disk, std::uint8_t type,
                                                 std::string_view from_date, std::string_view to_date);
// In issue order, both ends counting.
std::vector<StoredInvoice> InvoicesInSequence(Database& database, const std::string& disk, std::uint8_t type,
                                              std::int64_t first, std::int64_t last);
// Issued keys in issue order of the type's invoices whose `flag` is set (or clear).
std::vector<Bytes> KeysWithFlag(Database& database, const std::string& disk, std::uint8_t type, InvoiceFlag flag,
                                bool set);

// Takes the next sequence number.
void AddInvoice(Database& database, const std::string& disk, std::uint8_t type, ByteView issued_key,
                const Bytes& record);
void SaveInvoice(Database& database, const std::string& disk, const StoredInvoice& invoice);
void DeleteUploadedInvoices(Database& database, const std::string& disk);

struct InvoiceCounts {
  std::uint32_t issued = 0;  // every number used, voided ones included
  std::uint32_t voided = 0;
  std::uint32_t awaiting_upload = 0;
};
InvoiceCounts CountInvoices(Database& database, const std::string& disk, std::uint8_t type);

}  // namespace ovix::sim::token
