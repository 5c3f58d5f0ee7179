/*
 * Carries out a client's day step by step, each step returning a Value for Progress to show or
 * throwing when a check fails. The steps share state and depend on their order: OpenToken fills
 * token_, SelectType fills sizes_, and Issue appends to issued_. The later steps compare what the
 * token and the proxy say with those records. Invoice 1 stays valid and has its scan codes
 * verified, while invoice 2 is voided, so that the queries and the summary have both cases to tell
 * apart.
 */
#include "demo/invoicing_day.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "core/token_reports.h"
#include "core/tool_error.h"
#include "invoicing/record_template.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// The one type the day uses: the record files, the selection, the cipher text check and the
// summary must agree on it.
constexpr int kType = 4;
constexpr int kInvoiceKind = 0;
// What the proxy's scan check is told about the seller; it checks only the form.
constexpr const char* kTaxpayerId = "91310000MA1DEMO00X";
constexpr const char* kTaxOffice = "13100";

// A record file as `ovix issue` reads it, commented so that it shows how one is made.
void WriteRecordFile(const std::filesystem::path& path, const std::string& short_text, const std::string& long_text) {
  std::ofstream file(path);
  file << RecordTemplate(kType, short_text, long_text);
  // Closed before the test, because buffered text may fail to reach the file only at this point.
  file.close();
  if (!file) throw ToolError("cannot write " + path.string());
}

// Cuts a buffer at its first NUL; one without a NUL comes back whole.
std::string Text(const std::string& buffer) { return buffer.substr(0, buffer.find('\0')); }

}  // namespace

// Only a reference to the settings is kept, so they must outlive this object.
InvoicingDay::InvoicingDay(const Settings& settings, std::filesystem::path directory, std::string pin)
    : settings_(settings), directory_(std::move(directory)), pin_(std::move(pin)) {}

// Makes eleven Run calls, which kStepCount must match. The first query has to come before the
// voiding, since it expects no voided invoice, and the second after it.
void InvoicingDay::Walk(Progress& progress) {
  progress.Run("open the token", [this] { return OpenToken(); });
  progress.Run("check the PIN", [this] { return CheckPin(); });
  progress.Run("select invoice type " + std::to_string(kType), [this] { return SelectType(); });
  progress.Run("issue invoice 1", [this] { return Issue(1, "BUYER ONE"); });
  progress.Run("issue invoice 2", [this] { return Issue(2, "BUYER TWO"); });
  progress.Run("query the day's invoices", [this] { return FindIssued(""); });
  progress.Run("verify the scan codes of invoice 1", [this] { return VerifyScanCodes(); });
  progress.Run("void invoice 2", [this] { return VoidLast(); });
  progress.Run("query again: invoice 2 voided", [this] { return FindIssued(issued_.back().Key(sizes_)); });
  progress.Run("read the status bits", [this] { return Status(); });
  progress.Run("read the summary", [this] { return Summary(); });
}

Value InvoicingDay::OpenToken() {
  // The session is held in a member, so the token stays open across the steps until this object is
  // destroyed.
  token_.emplace(settings_);
  Value report = Value::Object();
  report.Set("disk", token_->disk());
  return report;
}

Value InvoicingDay::CheckPin() {
  Require(OX_CheckPIN(pin_.c_str()), "checking the PIN");
  Value report = Value::Object();
  report.Set("pin", "accepted");
  return report;
}

Value InvoicingDay::SelectType() {
  sizes_ = token_->SelectType(kType);
  // A size of zero would leave the later scan code step with nothing to verify, so the day ends
  // here instead.
  if (sizes_.NumericCodeCharacters() == 0 || sizes_.CipherCharacters() == 0) {
    throw ToolError("type " + std::to_string(kType) + " has no scan codes to show");
  }
  Value report = Value::Object();
  report.Set("key_bytes", sizes_.KeyLength())
      .Set("numeric_code_characters", sizes_.NumericCodeCharacters())
      .Set("cipher_text_characters", sizes_.CipherCharacters());
  return report;
}

Value InvoicingDay::Issue(int number, const std::string& buyer) {
  const std::filesystem::path path = directory_ / ("invoice-" + std::to_string(number) + ".rec");
  WriteRecordFile(path, buyer, "OVIX DEMO SELLER");
  // The invoice is made from the file read back, so the step exercises the reading of record files
  // too. Appending keeps the order of issue: front() is invoice 1 and back() is invoice 2.
  issued_.push_back(MakeOut(sizes_, kInvoiceKind, ReadRecordFile(path)));
  Value report = Value::Object();
  report.Set("record_file", path.string()).Set("invoice", issued_.back().Report(sizes_));
  return report;
}

Value InvoicingDay::FindIssued(const std::string& voided_key) {
  // Two invoices issued on either side of midnight have two dates. The set makes one query for
  // each different day, so a shared date does not list the invoices twice.
  std::set<std::string> days;
  for (const IssuedInvoice& invoice : issued_) days.insert(invoice.IssueDate());
  std::vector<StoredInvoice> stored;
  for (const std::string& day : days) {
    std::vector<StoredInvoice> found = QueryDay(sizes_, day);
    stored.insert(stored.end(), found.begin(), found.end());
  }
  // Goes through the invoices issued here and looks each up by key. Other invoices that the query
  // returns are not checked, but they do appear in the report.
  for (const IssuedInvoice& invoice : issued_) {
    const std::string key = invoice.Key(sizes_);
    const auto match = std::find_if(stored.begin(), stored.end(),
                                    [&](const StoredInvoice& candidate) { return candidate.Key(sizes_) == key; });
    if (match == stored.end()) throw ToolError("invoice " + key + " is not among the day's invoices");
    if (match->numeric_code != invoice.numeric_code || match->cipher_text != invoice.cipher_text ||
        match->issue_time != invoice.issue_time) {
      throw ToolError("invoice " + key + " came back with other codes or another issue time than it was issued with");
    }
    const bool voided = match->Voided();
    // Both directions are errors. In the second query invoice 2's key equals voided_key, so it
    // must be voided, while invoice 1 must still be unvoided.
    if (voided != (key == voided_key)) throw ToolError("invoice " + key + (voided ? " is voided" : " is not voided"));
  }
  Value invoices = Value::List();
  for (const StoredInvoice& invoice : stored) invoices.Append(invoice.Report(sizes_));
  Value report = Value::Object();
  report.Set("invoices", invoices);
  return report;
}

Value InvoicingDay::VerifyScanCodes() {
  const IssuedInvoice& invoice = issued_.front();
  // Local copies, because the call is given writable character pointers and the issued record must
  // stay as it was.
  std::string disk = token_->disk();
  std::string date = invoice.IssueDate();
  std::string taxpayer = kTaxpayerId;
  std::string office = kTaxOffice;
  // Key parts and issue time are joined in this order with no separator.
  std::string plain = invoice.key_part_1 + invoice.key_part_2 + invoice.issue_time;
  std::string numeric_code = invoice.numeric_code;
  std::string answer(2305, '\0');
  // Two results matter: Require checks the call itself, and the answer text then says whether the
  // proxy accepted the code. An answer other than 00 fails the step.
  Require(OX_VerifyJYM(disk.data(), date.data(), taxpayer.data(), office.data(), plain.data(), numeric_code.data(),
                       answer.data()),
          "verifying the numeric code through the proxy");
  if (Text(answer) != "00") throw ToolError("the proxy did not accept the numeric code: it answered " + Text(answer));
  std::string cipher_text = invoice.cipher_text;
  const int checked = OX_CheckHYM(static_cast<unsigned char>(kType), cipher_text.data());
  if (checked != 0) throw ToolError("the cipher text's closing checksum does not match (result " + std::to_string(checked) + ")");
  Value report = Value::Object();
  report.Set("numeric_code", "accepted by the proxy").Set("cipher_text", "closing checksum matches");
  return report;
}

Value InvoicingDay::VoidLast() {
  const std::string key = issued_.back().Key(sizes_);
  // The key names the invoice to void. Whether the token now shows it voided is left to the query
  // that follows.
  VoidInvoice(sizes_, key, "");
  Value report = Value::Object();
  report.Set("voided", key);
  return report;
}

Value InvoicingDay::Status() {
  // Relies on CheckPin and SelectType having run in this session; before them the two bits tested
  // below would have no reason to be set.
  const TokenStatus status = ReadStatus();
  // Bits 0 and 2 are what this session has done.
  if (!status.IsSet(0) || !status.IsSet(2)) {
    throw ToolError("the status bits " + status.bits + " do not show the PIN checked and a type selected");
  }
  return status.Report();
}

Value InvoicingDay::Summary() {
  const TokenSummary summary = ReadSummary();
  const TypeSummary* type = summary.Find(kType);
  if (type == nullptr) throw ToolError("the summary has no entry for type " + std::to_string(kType) + ": " + summary.hex);
  const auto issued_today = static_cast<std::int64_t>(issued_.size());
  // Voiding does not lower the issued count: after two invoices with the second voided, the entry
  // must read 2 issued and 1 voided. The comparison is with this day's invoices alone, so it needs
  // a token with no earlier ones counted.
  if (type->issued != issued_today || type->voided != 1) {
    throw ToolError("the summary counts " + std::to_string(type->issued) + " issued and " + std::to_string(type->voided) +
                    " voided invoices, not " + std::to_string(issued_today) + " and 1");
  }
  return type->Report();
}

}  // namespace ovix::tool
