// Query replies come from the token: whatever the text and whatever the selected type's
// sizes, inside the constraints or not, decoding must stay inside the text, end, and
// give one of its two results. The first bytes are the type and the sizes; the rest is
// decoded as it is, and again as hex, which lets the fuzzer shape records byte by byte.
#include <cstdint>
#include <span>
#include <string>

#include "frame/hex_text.h"
#include "fuzz_check.h"
#include "invoice/invoice_decoding.h"

namespace {

using namespace ovix;

constexpr std::size_t kSettingBytes = 5;
// No record can be rewritten without its trailer length field, which ends here.
constexpr std::size_t kShortestRewritable = 286;

void Check(std::uint8_t type, const InvoiceTypeParameters& parameters, const std::string& reply) {
  std::string text = reply;
  const int result = DecodeInvoiceRecords(type, parameters, text);
  fuzz::Require(result == 0 || result == kIncompleteInvoiceRecord);
  if (reply.size() < kShortestRewritable) fuzz::Require(text == reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSettingBytes) return 0;
  const InvoiceTypeParameters parameters{.NumericCodeUnits = data[1],
                                         .NumericCodeLength = data[2],
                                         .CipherBlockLength = data[3],
                                         .CipherSourceLength = data[4]};
  const std::span<const std::uint8_t> reply(data + kSettingBytes, size - kSettingBytes);
  Check(data[0], parameters, std::string(reply.begin(), reply.end()));
  Check(data[0], parameters, BytesToHex(reply));
  return 0;
}
