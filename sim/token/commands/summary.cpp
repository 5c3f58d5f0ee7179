// The summary (25): per installed type its invoices, numbers and stock.
#include "token/commands/installed_types.h"
#include "token/commands/invoice_store.h"
#include "token/commands/section_store.h"
#include "token/commands/stock_and_invoice_commands.h"
#include "token/commands/upload_and_stock_store.h"

namespace ovix::sim::token {

// The reply is one byte with the number of types, then 17 bytes for each: the type and four 4-byte
// values. Two types give 1 + 2 * 17 = 35 bytes.
Answer ReadSummary(TokenContext& context, const Command&) {
  Database& database = context.database;
  const std::string& disk = context.session.disk;
  std::vector<std::uint8_t> types = InstalledTypes(database, disk);
  Bytes summary{static_cast<std::uint8_t>(types.size())};
  for (std::uint8_t type : types) {
    InvoiceCounts counts = CountInvoices(database, disk, type);
    summary.push_back(type);
    // The order of this list is the order in the reply.
    for (std::uint32_t value :
         {counts.issued, counts.voided, NumbersLeft(database, disk, type), StockOf(database, disk, type)}) {
      AppendBigEndian(summary, value, 4);
    }
  }
  return Answer::Reply(std::move(summary));
}

}  // namespace ovix::sim::token
