/*
 * Cuts the key that requests use out of the longer issued parts, and checks a key given by the
 * user against the type's length.
 */
#include "invoicing/invoice_key.h"

#include "core/hex.h"
#include "core/tool_error.h"

namespace ovix::tool {

// Lengths are in bytes and the text is hex, hence the factor 2: a key_length_1 of 4 takes the
// first 8 characters.
std::string InvoiceKey(const TypeSizes& sizes, std::string_view issued_part_1, std::string_view issued_part_2) {
  return std::string(issued_part_1.substr(0, 2 * sizes.key_length_1)) +
         std::string(issued_part_2.substr(0, 2 * sizes.key_length_2));
}

void RequireKey(const TypeSizes& sizes, std::string_view key) {
  if (key.size() == static_cast<std::size_t>(2 * sizes.KeyLength()) && IsHex(key)) return;
  throw CommandLineError("the key \"" + std::string(key) + "\" is not " + std::to_string(2 * sizes.KeyLength()) +
                  " hex digits (the " + std::to_string(sizes.key_length_1) + " + " + std::to_string(sizes.key_length_2) +
                  " key bytes of type " + std::to_string(sizes.type) + ")");
}

}  // namespace ovix::tool
