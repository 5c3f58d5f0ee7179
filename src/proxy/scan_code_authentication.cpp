/*
 * Checks the caller's invoice fields, shapes a scanned code or plain text into what the proxy
 * expects, and hands the proxy's answer back through DeliverProxyText. Bad arguments return before
 * any request is made and leave the last error and the output alone. RestoreHym also has to decode
 * its answer, while VerifyJym passes the verdict on as it came.
 */
#include "proxy/scan_code_authentication.h"

#include <string>
#include <vector>

#include "library.h"
#include "proxy/proxy_messages.h"
#include "proxy/proxy_result.h"
#include "proxy/scan_codes.h"

namespace ovix {
namespace {

constexpr std::string_view kScanUserName = "quvex407";
constexpr std::string_view kSystemId = "00";
constexpr int kApplicationType = 1;
constexpr std::size_t kMinLayoutLength = 6;
constexpr std::size_t kMaxLayoutLength = 256;
constexpr std::size_t kMaxPlainTextLength = 2015;
// Leaves room for the NUL. The limit, 2304, is even, so an odd-length answer still fits after it
// gains a leading zero.
constexpr std::size_t kMaxRestoredLength = kScanResultSize - 1;

bool CheckScan(const InvoiceScan& scan) {
  return IsDiskNumber(scan.disk) && IsInvoiceDate(scan.invoice_date) && IsTaxpayerId(scan.taxpayer_id);
}

// The text after the first two characters: a prefix the proxy does not want.
std::string_view WithoutPrefix(std::string_view code) { return code.size() > 2 ? code.substr(2) : ""; }

}  // namespace

int RestoreHym(const InvoiceScan& scan, std::span<char> code, std::string_view layout,
               std::string_view disk_state, CallerText& out) {
  if (!CheckScan(scan) || layout.size() < kMinLayoutLength || layout.size() > kMaxLayoutLength) {
    return kBadArgument;
  }
  // The lengths are read from the end of the layout, which is why six digits, or three bytes, are
  // the minimum. They count bytes, hence the doubling: a layout ending in "381000" asks for a code
  // of 112 characters and a control part of 32.
  const std::vector<std::uint8_t> lengths = HexToBytesLeftPad(layout);
  const std::size_t code_length = 2u * lengths[lengths.size() - 3];
  const std::size_t control_length = 2u * lengths[lengths.size() - 2];
  // Compared before normalising, so that a refused code is left as the caller passed it.
  if (code.size() != code_length) return kBadArgument;
  NormalizeScanCode(code);
  const std::string_view normalised(code.data(), code.size());

  std::string restored;
  std::uint32_t result = LongCodeScanAuth(
      Proxy(),
      {.user_name = kScanUserName, .system_id = kSystemId, .disk = scan.disk,
       .invoice_date = scan.invoice_date, .application_type = kApplicationType,
       .taxpayer_id = scan.taxpayer_id, .tax_office = scan.tax_office,
       .tax_control_code = WithoutPrefix(normalised).substr(0, control_length), .disk_state = disk_state},
      restored);
  // On failure the text is delivered as received; only a successful answer is unmasked.
  if (result != 0) return DeliverProxyText(result, restored, out);
  if (restored.size() > kMaxRestoredLength) return DeliverProxyText(kProxyReplyIncomplete, "", out);
  std::vector<std::uint8_t> bytes = HexToBytesLeftPad(restored);
  UnmaskRestoredCode(bytes);
  return DeliverProxyText(0, BytesToLowerHex(bytes), out);
}

int VerifyJym(const InvoiceScan& scan, std::string_view plain_text, std::string_view check_code,
              CallerText& out) {
  if (!CheckScan(scan) || plain_text.size() > kMaxPlainTextLength) return kBadArgument;
  std::string verdict;
  // Unlike the long code, the check code is sent without normalising, less its first two
  // characters; a code of two or fewer becomes empty.
  std::uint32_t result = ShortCodeScanAuth(
      Proxy(),
      {.disk = scan.disk, .invoice_date = scan.invoice_date, .application_type = kApplicationType,
       .taxpayer_id = scan.taxpayer_id, .tax_office = scan.tax_office,
       .invoice_plain_text = PlainBlock(plain_text), .tax_control_code = WithoutPrefix(check_code)},
      verdict);
  return DeliverProxyText(result, verdict, out);
}

}  // namespace ovix
