/*
 * Checks the arguments of a query, joins them into the request text, and hands the library's reply
 * to SplitStoredRecords. Each query builds a description of itself that serves both a failed
 * library call and a reply that cannot be split. The query for one day has a range after its
 * records, which is cut off before the splitting.
 */
#include "core/hex.h"
#include "core/tool_error.h"
#include "invoicing/calendar.h"
#include "invoicing/invoice_key.h"
#include "invoicing/invoices.h"
#include "invoicing/stored_records.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

constexpr int kByKey = 0;
constexpr int kBetweenDates = 1;
constexpr int kOfDay = 33;
constexpr std::size_t kCountBytes = 4;

// The library's text, copied before its block goes back.
std::string QueryText(int mode, const std::string& request, const std::string& what) {
  // The library allocates the block, so it goes back through OX_FreeMemory. A block left null
  // gives empty text, which splits into no invoices.
  char* block = nullptr;
  Require(OX_QueryInvo(mode, request.c_str(), 0, &block), what);
  std::string text = block != nullptr ? block : "";
  OX_FreeMemory(&block);
  return text;
}

// Offsets are in characters and kCountBytes in bytes. With an IssuedLength of 20 the keys start at
// 0 and 40, the count at 80 and the voided count at 88, 96 characters in all.
DayRange ParseDayRange(const TypeSizes& sizes, const std::string& hex) {
  const std::size_t key = 2 * static_cast<std::size_t>(sizes.IssuedLength());
  DayRange range;
  range.hex = hex;
  range.first_key = hex.substr(0, key);
  range.last_key = hex.substr(key, key);
  range.count = static_cast<std::int64_t>(HexNumber(hex, 2 * key, kCountBytes));
  range.voided = static_cast<std::int64_t>(HexNumber(hex, 2 * key + 2 * kCountBytes, kCountBytes));
  return range;
}

}  // namespace

std::vector<StoredInvoice> QueryByKey(const TypeSizes& sizes, const std::string& key, const std::string& date) {
  RequireKey(sizes, key);
  // kAnyIssueDate has month and day zero, so RequireDate would refuse it.
  if (date != kAnyIssueDate) RequireDate(date, "the issue date");
  const std::string what = "querying invoice " + key;
  return SplitStoredRecords(sizes, QueryText(kByKey, key + date, what), what);
}

std::vector<StoredInvoice> QueryBetween(const TypeSizes& sizes, const std::string& from, const std::string& to) {
  RequireDate(from, "the first date");
  RequireDate(to, "the last date");
  // Both are eight digits by now, so comparing them as text gives the order of the days.
  if (from > to) throw CommandLineError("the first date " + from + " is after the last date " + to);
  const std::string what = "querying the invoices of type " + std::to_string(sizes.type) + " from " + from + " to " + to;
  return SplitStoredRecords(sizes, QueryText(kBetweenDates, from + to, what), what);
}

std::vector<StoredInvoice> QueryDay(const TypeSizes& sizes, const std::string& date, DayRange* range) {
  RequireDate(date, "the date");
  const std::string what = "querying the invoices of type " + std::to_string(sizes.type) + " of " + date;
  const std::string text = QueryText(kOfDay, date, what);
  // The day's first and last key as issued, its count and its voided count.
  const std::size_t tail = 4 * static_cast<std::size_t>(sizes.IssuedLength()) + 4 * kCountBytes;
  // Without this check the unsigned subtraction below would wrap around on a short reply.
  if (text.size() < tail) throw ToolError("the reply to " + what + " is shorter than its range of the day");
  if (range != nullptr) *range = ParseDayRange(sizes, text.substr(text.size() - tail));
  return SplitStoredRecords(sizes, std::string_view(text).substr(0, text.size() - tail), what);
}

}  // namespace ovix::tool
