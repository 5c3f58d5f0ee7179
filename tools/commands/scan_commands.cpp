// The codes scanned off invoices: the long code's closing checksum and a plain text's
// check digit, worked out here; the long code restored and the short check code
// verified by the proxy.
#include <memory>

#include "commands/commands.h"
#include "core/operation_arguments.h"
#include "core/text_arguments.h"
#include "core/command.h"
#include "core/hex.h"
#include "core/tool_error.h"
#include "invoicing/calendar.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// The result by which OX_CheckHYM reports a checksum that does not match, kept apart from its
// other failures.
constexpr int kChecksumMismatch = 2;
constexpr std::size_t kAnswerCharacters = 2305;
constexpr std::size_t kMaxCode = 510;
// Counts hex digits, not bytes. The limit is odd, and since the text must also be whole bytes, the
// longest that passes has 2014 digits, or 1007 bytes.
constexpr std::size_t kMaxPlain = 2015;
constexpr std::size_t kMaxTaxpayer = 20;
// Three bytes as hex. Restore reads the byte that starts six characters before the end, so a
// shorter layout would make that position wrap around.
constexpr std::size_t kMinLayout = 6;
constexpr std::size_t kMaxLayout = 256;
constexpr std::size_t kMaskBytes = 16;
constexpr std::size_t kIssueTimeBytes = 7;

// Filled by the parser through references, then handed to Restore and Verify by value, so that
// they can complete the disk in a copy of their own.
struct ScanOptions {
  int kind = 0;
  std::string code;
  std::string disk;
  std::string date;
  std::string taxpayer;
  std::string office;
  std::string layout;
  // Passed on to the proxy as text, just as it is given; no check is made of it here.
  std::string disk_state = "0";
  std::string plain;
};

std::size_t LongCodeLength(int kind) {
  switch (kind) {
    case 4:
    case 7:
    case 26:
    case 28:
      return 112;
    case 5:
      return 190;
    default:
      // The parser lets any kind from 0 to 255 through, so this is where one such as 6 is refused.
      throw CommandLineError("kind " + std::to_string(kind) + " has no long code: the kinds are 4, 5, 7, 26 and 28");
  }
}

// What both requests to the proxy say of the invoice; the disk is the open token's when
// none is given.
void AddInvoiceOptions(CLI::App& command, ScanOptions& options) {
  command.add_option("--disk", options.disk, "the disk number (12 digits); the open token's when not given")
      ->option_text("DISK");
  command.add_option("--date", options.date, "the invoice's issue date, YYYYMMDD")->required();
  command.add_option("--taxpayer", options.taxpayer, "the taxpayer identification number (up to 20 characters)")
      ->required();
  command.add_option("--office", options.office, "the tax office code")->required();
}

// Checks the invoice options and fills in the disk.
void CheckInvoiceOptions(const Settings& settings, ScanOptions& options) {
  // The disk comes last because finding it may involve the token; the date and the taxpayer number
  // are checked before that.
  RequireDate(options.date, "the issue date");
  RequireAtMost(options.taxpayer, kMaxTaxpayer, "the taxpayer number");
  // Each byte must lie from 0x20 to 0x7F. A multi-byte character, such as a Chinese one in UTF-8,
  // fails at its first byte.
  for (unsigned char character : options.taxpayer) {
    if (character < 0x20 || character > 0x7F) {
      throw CommandLineError("the taxpayer number has a character that is not ASCII text");
    }
  }
  // Written back into the caller's options, so Restore and Verify must call this function before
  // they use the disk.
  options.disk = DiskOrTokensDisk(settings, options.disk);
}

// After the 16 bytes of its mask the proxy's answer holds the invoice as the cipher
// source has it: type, the two issued key lengths, the key parts, issue time and kind.
Value RestoredReport(const std::string& hex) {
  Value report = Value::Object();
  // Set before anything is split, so the proxy's raw answer is reported even when the rest cannot
  // be read.
  report.Set("result", hex);
  const std::size_t source = 2 * kMaskBytes;
  // Positions count hex characters, lengths count bytes, hence the doubling. The source starts at
  // 32, so its type is at 32, the first length at 34 and the second at 36; a length byte of 10
  // (hex) means 16 bytes, or 32 characters.
  const std::size_t key_part_1 = 2 * HexNumber(hex, source + 2, 1);
  const std::size_t key_part_2 = 2 * HexNumber(hex, source + 4, 1);
  const std::size_t parts = source + 6;
  // The lengths come from the answer itself, so they are compared with its size before any part is
  // cut out. With length bytes 10 and 08 the answer needs 38 + 32 + 16 + 16 = 102 characters; a
  // shorter one is reported as the raw result alone.
  if (hex.size() < parts + key_part_1 + key_part_2 + 2 * (kIssueTimeBytes + 1)) return report;
  const std::size_t time = parts + key_part_1 + key_part_2;
  Value invoice = Value::Object();
  // With those same lengths the key parts start at 38 and 70, the issue time at 86, and the kind
  // byte at 100, the last two of the 102 characters.
  invoice.Set("type", static_cast<int>(HexNumber(hex, source, 1)))
      .Set("key_part_1", hex.substr(parts, key_part_1))
      .Set("key_part_2", hex.substr(parts + key_part_1, key_part_2))
      .Set("issue_time", hex.substr(time, 2 * kIssueTimeBytes))
      .Set("kind", static_cast<int>(HexNumber(hex, time + 2 * kIssueTimeBytes, 1)));
  report.Set("invoice", invoice);
  return report;
}

Value Restore(const Settings& settings, ScanOptions options) {
  CheckInvoiceOptions(settings, options);
  // The size is tested before the next step subtracts 6 from it, and the digits before one pair is
  // read as a number.
  if (options.layout.size() < kMinLayout || options.layout.size() > kMaxLayout || !IsHex(options.layout)) {
    throw CommandLineError("the layout is 6 to 256 hex digits, not \"" + options.layout + "\"");
  }
  // The layout's third-last byte is the long code's length in bytes.
  const std::size_t code_length = 2 * HexNumber(options.layout, options.layout.size() - 6, 1);
  // For the layout 383700 the third-last byte is 38 hex, or 56, so the code must have 112
  // characters. A code that does not fit its layout is refused here, before the proxy is asked.
  if (options.code.size() != code_length) {
    throw CommandLineError("the layout names a long code of " + std::to_string(code_length) + " characters, not " +
                    std::to_string(options.code.size()));
  }
  char answer[kAnswerCharacters] = {};
  Require(OX_RestoreHYM(options.disk.data(), options.date.data(), options.taxpayer.data(), options.office.data(),
                        options.code.data(), options.layout.data(), options.disk_state.data(), answer),
          "restoring the long code");
  return RestoredReport(answer);
}

Value Verify(const Settings& settings, ScanOptions options) {
  CheckInvoiceOptions(settings, options);
  RequireAtMost(options.plain, kMaxPlain, "the plain text");
  std::string plain = WholeBytesHex(options.plain, "the plain text");
  // Its first two characters are not part of what the proxy checks.
  if (options.code.size() <= 2) throw CommandLineError("a check code has more than two characters");
  // With the test above, a code has 3 to 510 characters. It is sent whole, its first two
  // characters included.
  RequireAtMost(options.code, kMaxCode, "the check code");
  char answer[kAnswerCharacters] = {};
  Require(OX_VerifyJYM(options.disk.data(), options.date.data(), options.taxpayer.data(), options.office.data(),
                       plain.data(), options.code.data(), answer),
          "verifying the check code");
  Value report = Value::Object();
  // "verified" is a constant because this line is reached only when Require accepts the export's
  // result; the proxy's own text is shown beside it as the result.
  report.Set("check_code", options.code).Set("verified", true).Set("result", Value::Gbk(answer));
  return report;
}

}  // namespace

void AddScanCommands(CLI::App& app, const Settings& settings) {
  CLI::App* scan =
      AddCommand(app, "scan", "check, restore or verify the codes scanned off invoices", "ovix scan check 4 CODE");
  scan->require_subcommand(1);

  auto check_options = std::make_shared<ScanOptions>();
  CLI::App* check = AddCommand(*scan, "check", "check a long code's closing checksum (no token, no proxy)",
                               "ovix scan check 4 --file long-code.txt");
  // Allows every byte value, so that the cast below is exact; which kinds have a long code is
  // decided by LongCodeLength, with a message that lists them.
  check->add_option("kind", check_options->kind, "4, 7, 26 or 28 (112 characters) or 5 (190)")
      ->check(CLI::Range(0, 255))
      ->required();
  auto check_code = std::make_shared<TextOrFile>(*check, "code", "the long code as scanned");
  OnRun(check, settings, [check_options, check_code] {
    check_options->code = check_code->text();
    const std::size_t length = LongCodeLength(check_options->kind);
    // The export gets a pointer and no length, so the exact size is made sure of first: 190
    // characters for kind 5, 112 for the others.
    if (check_options->code.size() != length) {
      throw CommandLineError("a long code of kind " + std::to_string(check_options->kind) + " has " + std::to_string(length) +
                      " characters, not " + std::to_string(check_options->code.size()));
    }
    std::string code = check_options->code;
    const int result = OX_CheckHYM(static_cast<unsigned char>(check_options->kind), code.data());
    // Has to come before Require, which would otherwise report a mismatch as a general failure of
    // the check instead of an invalid code.
    if (result == kChecksumMismatch) throw ToolError("invalid: the long code's closing checksum does not match");
    Require(result, "checking the long code");
    Value report = Value::Object();
    report.Set("kind", check_options->kind).Set("code", "valid");
    return report;
  });

  CLI::App* plain_check =
      AddCommand(*scan, "plain-check", "show the one-digit check of a plain text", "ovix scan plain-check 123456789");
  auto plain_text = std::make_shared<TextOrFile>(*plain_check, "text", "the plain text");
  OnRun(plain_check, settings, [plain_text] {
    std::string text = plain_text->text();
    // One digit and the terminator.
    char digit[2] = {};
    Require(OX_GetPlainCheck(text.data(), digit), "working out the check digit");
    Value report = Value::Object();
    report.Set("check", digit);
    return report;
  });

  auto restore_options = std::make_shared<ScanOptions>();
  CLI::App* restore = AddCommand(*scan, "restore", "have the proxy authenticate a long code and show what it holds",
                                 "ovix scan restore --date 20261222 --taxpayer 91310000MA1FL0000X --office 13100 "
                                 "--layout 383700 CODE");
  AddInvoiceOptions(*restore, *restore_options);
  restore
      ->add_option("--layout", restore_options->layout,
                   "hex whose last three bytes are the long code's length, the tax control code's, and one more")
      ->required();
  restore->add_option("--disk-state", restore_options->disk_state, "the disk state to report")->capture_default_str();
  auto restore_code = std::make_shared<TextOrFile>(*restore, "code", "the long code as scanned");
  OnRun(restore, settings, [&settings, restore_options, restore_code] {
    RequireProxy(settings);
    restore_options->code = restore_code->text();
    // Restore gets a copy, so the disk that it fills in does not reach the shared options.
    return Restore(settings, *restore_options);
  });

  auto verify_options = std::make_shared<ScanOptions>();
  CLI::App* verify =
      AddCommand(*scan, "verify", "have the proxy verify a short check code against the invoice's plain text",
                 "ovix scan verify --date 20261222 --taxpayer 91310000MA1FL0000X --office 13100 "
                 "--plain HEX CHECK_CODE");
  AddInvoiceOptions(*verify, *verify_options);
  // The plain text may come from standard input, besides being given on the command line, as it
  // can run to some two thousand digits.
  ReadsStandardInput(
      verify->add_option("--plain", verify_options->plain, "the invoice's plain text as hex (at most 2015 characters)"))
      ->required();
  auto verify_code = std::make_shared<TextOrFile>(*verify, "check_code", "the check code as scanned");
  OnRun(verify, settings, [&settings, verify_options, verify_code] {
    RequireProxy(settings);
    verify_options->code = verify_code->text();
    return Verify(settings, *verify_options);
  });
}

}  // namespace ovix::tool
