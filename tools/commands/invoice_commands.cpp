// Invoices: making them out from a record file, finding them again, voiding and signing
// them. Each run is a process of its own, so each command selects its type itself.
#include <memory>

#include "commands/commands.h"
#include "core/command.h"
#include "core/input_file.h"
#include "core/text_arguments.h"
#include "core/token_session.h"
#include "invoicing/invoices.h"

namespace ovix::tool {
namespace {

// Filled by the parser and read by the run callback. The type's 0 is only a starting value, as
// --type is required, while the kind's 0 is what a run without --kind uses.
struct IssueOptions {
  int type = 0;
  int kind = 0;
  std::string record_file;
};

// An empty string means that the option was not given; Query picks the kind of search from which
// of these are empty.
struct QueryOptions {
  int type = 0;
  std::string date;
  std::string from;
  std::string to;
  std::string key;
};

// The time stays empty without --time and is handed to VoidInvoice like that.
struct VoidOptions {
  int type = 0;
  std::string key;
  std::string time;
};

struct SignOptions {
  int type = 0;
  std::string key;
  std::string date;
  std::string text;
};

// One definition for all four commands, so a missing type or one outside 0 to 255 is refused while
// parsing. The parser writes through the reference later, so it has to name a field that outlives
// this call; the callers pass one held by a shared_ptr.
void AddTypeOption(CLI::App* command, int& type) {
  command->add_option("--type", type, "the invoice type number")->required()->check(CLI::Range(0, 255));
}

// Queries, void and sign all report through here, so they share one shape: the type and a list,
// which is there even when it is empty or has one invoice. The sizes must be those of the
// invoices' own type, as each invoice needs them for its report.
Value InvoicesReport(const TypeSizes& sizes, const std::vector<StoredInvoice>& invoices) {
  Value list = Value::List();
  for (const StoredInvoice& invoice : invoices) list.Append(invoice.Report(sizes));
  Value report = Value::Object();
  report.Set("type", sizes.type).Set("invoices", list);
  return report;
}

// The invoice as the token holds it after a change.
Value InvoiceNow(const TypeSizes& sizes, const std::string& key) {
  // The key alone finds the invoice: void has no issue day to offer, and sign does not pass its
  // own on.
  return InvoicesReport(sizes, QueryByKey(sizes, key, kAnyIssueDate));
}

// The key is looked at first, then the range, then the day. With --key K --date 20261222 the date
// narrows the search for K; with --key K alone kAnyIssueDate takes its place; with the date alone
// the whole day is listed.
Value Query(const Settings& settings, const QueryOptions& options) {
  // The parser's rules do not cover a query with no criterion at all, so it is refused here,
  // before the session opens. --to needs no test, as the parser takes it only together with
  // --from.
  if (options.key.empty() && options.from.empty() && options.date.empty()) {
    throw CLI::RequiredError("--date, --from with --to, or --key");
  }
  TokenSession token(settings);
  const TypeSizes sizes = token.SelectType(options.type);
  if (!options.key.empty()) {
    return InvoicesReport(sizes, QueryByKey(sizes, options.key, options.date.empty() ? kAnyIssueDate : options.date));
  }
  if (!options.from.empty()) return InvoicesReport(sizes, QueryBetween(sizes, options.from, options.to));
  // QueryDay fills the range while it collects the invoices, so the range can be reported only
  // after that call. Only a query by day carries it.
  DayRange range;
  Value report = InvoicesReport(sizes, QueryDay(sizes, options.date, &range));
  report.Set("range", range.Report());
  return report;
}

void AddIssueCommand(CLI::App& app, const Settings& settings) {
  auto options = std::make_shared<IssueOptions>();
  CLI::App* issue = AddCommand(app, "issue", "make out an invoice from a record file (hex; blanks and #-comments allowed)",
                               "ovix issue --type 4 --kind 1 record.hex\n"
                               "  ovix record template --type 4 | ovix issue --type 4 -");
  AddTypeOption(issue, options->type);
  issue->add_option("--kind", options->kind, "the invoice's kind")->check(CLI::Range(0, 9))->capture_default_str();
  issue->add_option("record_file", options->record_file,
                    "the make-out record as hex text, at least 140 bytes (- reads it from standard input)")
      ->required()
      ->option_text("RECORD_FILE")
      ->each(ClaimsStandardInput("the record file"));
  OnRun(issue, settings, [&settings, options] {
    // The record is read first, so a file that cannot be read ends the run before a PIN is asked
    // for. The PIN in turn is read before the session opens, so no session is held while a prompt
    // waits.
    const std::string record = ReadRecordFile(options->record_file);
    Pin pin = ReadSessionPin(settings);
    TokenSession token(settings);
    token.CheckPin(pin);
    // The selection also yields the sizes that MakeOut and the report work with, so it has to come
    // before both.
    const TypeSizes sizes = token.SelectType(options->type);
    // The new invoice is reported by itself, not inside an invoices list as void and sign do.
    return MakeOut(sizes, options->kind, record).Report(sizes);
  });
}

void AddQueryCommand(CLI::App& app, const Settings& settings) {
  auto options = std::make_shared<QueryOptions>();
  CLI::App* query = AddCommand(app, "query", "show invoices of a type, one a line: of a day, between two days, or by key",
                               "ovix query --type 4 --date 20261222\n  ovix query --type 4 --from 20261201 --to 20261231\n"
                               "  ovix query --type 4 --key 12345678901200000001");
  AddTypeOption(query, options->type);
  CLI::Option* date =
      query->add_option("--date", options->date, "the day's invoices and its range; with --key, the invoice's issue day")
          ->option_text("YYYYMMDD");
  CLI::Option* from = query->add_option("--from", options->from, "the invoices issued from this day")->option_text("YYYYMMDD");
  CLI::Option* to = query->add_option("--to", options->to, "up to this day, included")->option_text("YYYYMMDD");
  CLI::Option* key = query->add_option("--key", options->key, "the one invoice with this key (hex)")->option_text("KEY");
  // --from and --to come together or not at all. Neither goes with --key or --date, while --key
  // and --date may be combined, which Query relies on.
  from->needs(to);
  to->needs(from);
  key->excludes(from)->excludes(to);
  date->excludes(from)->excludes(to);
  // A query reads no PIN, unlike issue, void and sign.
  OnRun(query, settings, [&settings, options] { return Query(settings, *options); });
}

void AddVoidCommand(CLI::App& app, const Settings& settings) {
  auto options = std::make_shared<VoidOptions>();
  CLI::App* void_command =
      AddCommand(app, "void", "void an invoice by its key; the key of the next unused number voids that number blank",
                 "ovix void --type 4 12345678901200000001 --time 20261222150000");
  AddTypeOption(void_command, options->type);
  ReadsStandardInput(void_command->add_option("key", options->key, "the invoice's key (hex)"))->required()->option_text("KEY");
  void_command->add_option("--time", options->time, "the void time (default: the token's clock)")
      ->option_text("YYYYMMDDhhmmss");
  OnRun(void_command, settings, [&settings, options] {
    Pin pin = ReadSessionPin(settings);
    TokenSession token(settings);
    token.CheckPin(pin);
    const TypeSizes sizes = token.SelectType(options->type);
    // VoidInvoice gives no report of its own, so the invoice is read again in the same session and
    // shows what the token now holds, not what was asked for.
    VoidInvoice(sizes, options->key, options->time);
    return InvoiceNow(sizes, options->key);
  });
}

void AddSignCommand(CLI::App& app, const Settings& settings) {
  auto options = std::make_shared<SignOptions>();
  CLI::App* sign = AddCommand(app, "sign", "sign an invoice with a text (printable ASCII) that it keeps",
                              "ovix sign --type 4 12345678901200000001 --date 20261222 \"CHECKED\"");
  AddTypeOption(sign, options->type);
  ReadsStandardInput(sign->add_option("key", options->key, "the invoice's key (hex)"))->required()->option_text("KEY");
  // Required here, though void does without it: SignInvoice takes the issue day beside the key.
  sign->add_option("--date", options->date, "the invoice's issue day")->required()->option_text("YYYYMMDD");
  ReadsStandardInput(sign->add_option("text", options->text, "the text to sign"))->required()->option_text("TEXT");
  OnRun(sign, settings, [&settings, options] {
    Pin pin = ReadSessionPin(settings);
    TokenSession token(settings);
    token.CheckPin(pin);
    // The PIN check and this selection belong to the session, so signing and reading back both
    // have to happen while token is alive.
    const TypeSizes sizes = token.SelectType(options->type);
    SignInvoice(sizes, options->key, options->date, options->text);
    return InvoiceNow(sizes, options->key);
  });
}

}  // namespace

void AddInvoiceCommands(CLI::App& app, const Settings& settings) {
  AddIssueCommand(app, settings);
  AddQueryCommand(app, settings);
  AddVoidCommand(app, settings);
  AddSignCommand(app, settings);
}

}  // namespace ovix::tool
