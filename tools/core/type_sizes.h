// The sizes of an invoice type, as its type record sets them in the library when the
// type is selected; the tool reads the same record to lay out what it prints.
#pragma once

#include <string>

#include "core/value.h"

namespace ovix::tool {

struct TypeSizes {
  int type = 0;
  int key_length_1 = 0;
  int issued_length_1 = 0;
  int key_length_2 = 0;
  int issued_length_2 = 0;
  int numeric_code_units = 0;
  int numeric_code_length = 0;
  int cipher_block_length = 0;
  int cipher_source_length = 0;

  int KeyLength() const { return key_length_1 + key_length_2; }
  int IssuedLength() const { return issued_length_1 + issued_length_2; }
  // Characters of the printed codes; 0 when the type has none.
  int NumericCodeCharacters() const { return numeric_code_length == 0 ? 0 : 2 * numeric_code_units; }
  int CipherCharacters() const { return cipher_source_length == 0 ? 0 : 2 * cipher_block_length; }
  Value Report() const;
};

// The sizes that the hex text of a type record sets (the entries after its 6-byte head,
// only the first 30 of them, as the library reads them).
TypeSizes ParseTypeRecord(int type, const std::string& record_hex);

}  // namespace ovix::tool
