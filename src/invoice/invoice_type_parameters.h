// The sizes of the invoice type selected last, which the invoicing, section and upload
// operations check and split their data by. All zero, and the type number 255, until a
// type is selected.
#pragma once

#include <cstdint>

namespace ovix {

struct InvoiceTypeParameters {
  std::uint8_t KeyLength1 = 0;
  std::uint8_t IssuedLength1 = 0;
  std::uint8_t KeyLength2 = 0;
  std::uint8_t IssuedLength2 = 0;
  std::uint8_t NumericCodeUnits = 0;
  std::uint8_t NumericCodeLength = 0;
  std::uint8_t CipherBlockLength = 0;
  std::uint8_t CipherSourceLength = 0;

  // The bytes of an invoice key in void, query, sign and section requests.
  unsigned KeyLength() const { return unsigned{KeyLength1} + KeyLength2; }

  // Whether the codes an invoice of this type carries can be rendered: a numeric code
  // needs room for its lead, a cipher block room for its source and seven fixed bytes.
  bool RendersCodes() const {
    return (NumericCodeLength == 0 || NumericCodeUnits >= 1) &&
           (CipherSourceLength == 0 || CipherBlockLength >= unsigned{CipherSourceLength} + 7);
  }
};

inline constexpr std::uint8_t kNoInvoiceTypeSelected = 255;

}  // namespace ovix
