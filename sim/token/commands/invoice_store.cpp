#include "token/commands/invoice_store.h"

namespace ovix::sim::token {
namespace {

constexpr std::string_view kColumns = "SELECT sequence, invoice_key, record FROM invoices ";

std::vector<StoredInvoice> ReadInvoices(Statement& statement) {
  std::vector<StoredInvoice> invoices;
  while (statement.Step()) {
    StoredInvoice invoice{statement.Integer(0), statement.Blob(1), statement.Blob(2)};
    if (!FitsItsLengths(invoice.record)) {
      throw StateError("corrupt state: invoice " + std::to_string(invoice.sequence) + " has a broken record");
    }
    invoices.push_back(std::move(invoice));
  }
  return invoices;
}

std::string Select(std::string_view condition) { return std::string(kColumns) + std::string(condition); }

}  // namespace

std::optional<StoredInvoice> FindInvoice(Database& database, const std::string& disk, std::uint8_t type,
                                         ByteView issued_key) {
  Statement statement = database.Prepare(Select("WHERE disk = ? AND type = ? AND invoice_key = ?"));
  statement.Bind(disk, type, issued_key);
  std::vector<StoredInvoice> found = ReadInvoices(statement);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<StoredInvoice> InvoicesIssuedBetween(Database& database, const std::string& disk, std::uint8_t type,
                                                 std::string_view from_date, std::string_view to_date) {
  Statement statement = database.Prepare(
      Select("WHERE disk = ? AND type = ? AND substr(issued_at, 1, 8) BETWEEN ? AND ? ORDER BY sequence"));
  statement.Bind(disk, type, from_date, to_date);
  return ReadInvoices(statement);
}

std::vector<StoredInvoice> InvoicesInSequence(Database& database, const std::string& disk, std::uint8_t type,
                                              std::int64_t first, std::int64_t last) {
  Statement statement =
      database.Prepare(Select("WHERE disk = ? AND type = ? AND sequence BETWEEN ? AND ? ORDER BY sequence"));
  statement.Bind(disk, type, first, last);
  return ReadInvoices(statement);
}

std::vector<Bytes> KeysWithFlag(Database& database, const std::string& disk, std::uint8_t type, InvoiceFlag flag,
                                bool set) {
  Statement statement = database.Prepare(
      "SELECT invoice_key FROM invoices WHERE disk = ? AND type = ? AND (flags & ?) = ? ORDER BY sequence");
  statement.Bind(disk, type, flag, set ? flag : 0);
  std::vector<Bytes> keys;
  while (statement.Step()) keys.push_back(statement.Blob(0));
  return keys;
}

void AddInvoice(Database& database, const std::string& disk, std::uint8_t type, ByteView issued_key,
                const Bytes& record) {
  database.Run(
      "INSERT INTO invoices (disk, sequence, type, invoice_key, issued_at, flags, record) "
      "VALUES (?1, (SELECT coalesce(max(sequence), 0) + 1 FROM invoices WHERE disk = ?1), ?2, ?3, ?4, ?5, ?6)",
      disk, type, issued_key, ToHex(IssueTimeOf(record)), FlagsOf(record), record);
}

void SaveInvoice(Database& database, const std::string& disk, const StoredInvoice& invoice) {
  database.Run("UPDATE invoices SET flags = ?, record = ? WHERE disk = ? AND sequence = ?", FlagsOf(invoice.record),
               invoice.record, disk, invoice.sequence);
}

void DeleteUploadedInvoices(Database& database, const std::string& disk) {
  database.Run("DELETE FROM invoices WHERE disk = ? AND (flags & ?) != 0", disk, kUploaded);
}

InvoiceCounts CountInvoices(Database& database, const std::string& disk, std::uint8_t type) {
  Statement statement = database.Prepare(
      "SELECT count(*), count(CASE WHEN flags & ?1 THEN 1 END), count(CASE WHEN (flags & ?2) = 0 THEN 1 END) "
      "FROM invoices WHERE disk = ?3 AND type = ?4");
  statement.Bind(kVoided, kUploaded, disk, type);
  statement.Step();
  return {static_cast<std::uint32_t>(statement.Integer(0)), static_cast<std::uint32_t>(statement.Integer(1)),
          static_cast<std::uint32_t>(statement.Integer(2))};
}

}  // namespace ovix::sim::token
