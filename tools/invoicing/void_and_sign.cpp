/*
 * Checks the parts of a void or a sign request, then joins them into the one string that the
 * library call takes. Both paths start with the key check and make their other checks before the
 * voiding or signing call. The token's clock supplies the void time when the caller gives none.
 */
#include <algorithm>

#include "core/tool_error.h"
#include "invoicing/calendar.h"
#include "invoicing/invoice_key.h"
#include "invoicing/invoices.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// The void request's bytes after the key and the void time, which the token ignores.
constexpr std::size_t kVoidRequestFreeBytes = 23;
constexpr int kSignKeyAndText = 1;
// The sign request holds the key, the issue date, the text's length and the text.
constexpr int kSignRequestRoom = 478;
constexpr int kIssueDateBytes = 4;

std::string TokenClock() {
  char clock[15] = {};
  Require(OX_GetClock(clock), "reading the token's clock");
  return clock;
}

void RequireSignatureText(const TypeSizes& sizes, const std::string& text) {
  // 478 less the key and 4 for the date: a key length of 100 leaves 374. The max keeps a longer
  // key from giving a negative number, which as a std::size_t would be huge and let a text of any
  // length pass.
  const auto longest = static_cast<std::size_t>(std::max(0, kSignRequestRoom - sizes.KeyLength() - kIssueDateBytes));
  if (text.empty() || text.size() > longest) {
    throw CommandLineError("the text to sign has " + std::to_string(text.size()) + " characters; type " +
                    std::to_string(sizes.type) + " takes 1 to " + std::to_string(longest));
  }
  const bool printable = std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
  if (!printable) throw CommandLineError("the text to sign may hold only printable ASCII characters");
}

}  // namespace

void VoidInvoice(const TypeSizes& sizes, const std::string& key, const std::string& void_time) {
  RequireKey(sizes, key);
  const std::string time = void_time.empty() ? TokenClock() : void_time;
  RequireTime(time, "the void time");
  // Each free byte goes out as two '0' characters, so 2 * 23 = 46 of them follow the time.
  const std::string request = key + time + std::string(2 * kVoidRequestFreeBytes, '0');
  Require(OX_BlankoutInvo(request.c_str()), "voiding invoice " + key);
}

void SignInvoice(const TypeSizes& sizes, const std::string& key, const std::string& date, const std::string& text) {
  RequireKey(sizes, key);
  if (date != kAnyIssueDate) RequireDate(date, "the issue date");
  RequireSignatureText(sizes, text);
  Require(OX_SignInvo(kSignKeyAndText, (key + date + text).c_str()), "signing invoice " + key);
}

}  // namespace ovix::tool
