// The two codes the token gives each invoice, which the proxy checks when they are
// scanned: the numeric code (a MAC) and the cipher source (an encrypted summary).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/invoice_type.h"
#include "crypto/sm4.h"

namespace ovix::sim {

// P: key part 1, key part 2 and the issue time, as the make-out result ends.
Bytes NumericCode(const Key& invoice_code_key, ByteView plain, const TypeParameters& parameters);
// The numeric code's value as `digits` decimal digits, as the library prints it after the lead byte.
std::string NumericCodeDigits(const Key& invoice_code_key, ByteView plain, std::size_t digits);

struct InvoiceSummary {
  std::uint8_t type = 0;
  Bytes key_part_1;
  Bytes key_part_2;
  Bytes issue_time;  // 7 bytes
  std::uint8_t kind = 0;
};

Bytes CipherSource(const Key& invoice_code_key, const InvoiceSummary& summary, std::size_t length);
// The summary a cipher source opens to, with the bytes opened (Q), when the source is one
// the key made: whole blocks, lengths that fit, zero fill, a valid issue time.
struct OpenedSource {
  InvoiceSummary summary;
  Bytes opened;
};
std::optional<OpenedSource> OpenCipherSource(const Key& invoice_code_key, ByteView source);

}  // namespace ovix::sim
