// Invoices as a client makes them out and finds them again, through the exports only.
#pragma once

#include <string>
#include <vector>

#include "integration/sim_world.h"

namespace ovix::integration {

// Bytes as upper-case hex, and back.
std::string Hex(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> FromHex(const std::string& hex);

// One byte, and a four-byte count, as the token's replies give them in hex.
std::string ByteText(unsigned value);
std::string CountText(unsigned long value);

// The clock record of a time (14 digits) and its XOR byte, as the token opens it.
std::string ClockWithCheck(const std::string& clock);

// A make-out record of 140 bytes with the two text fields and the lead byte set.
std::string MakeoutRecord(const std::string& short_text, const std::string& long_text, int lead_byte = 0x04);

// The pieces of a make-out result of a type with both codes (or only the numeric one).
struct IssuedInvoice {
  std::string numeric_code;
  std::string cipher_text;
  std::string key_part_1;
  std::string key_part_2;
  std::string issue_time;

  std::string IssueDate() const { return issue_time.substr(0, 8); }
};

// Selects `type`, makes out one invoice of `kind` and splits the result; fails the test
// on any refusal.
IssuedInvoice MakeOut(const ProvisionedToken& token, int type, int kind, const std::string& record);

// The request of query mode 0 (and of voiding and signing): the invoice's key as the type names it.
std::string RequestKey(const ProvisionedType& type, const IssuedInvoice& invoice);

// OX_QueryInvo's text, freed; empty with the test failed when it is refused.
std::string Query(int mode, const std::string& request);

// The key of number `number` of the type's provisioned section: its code and the number
// in packed decimal.
std::string SectionKey(const ProvisionedType& type, unsigned long number);

// The request of OX_BlankoutInvo: the key, the void time and the bytes after it.
std::string VoidRequest(const std::string& key, const std::string& void_time);

// One stored invoice in the text form of query modes 0, 1 and 33, cut into the fields a
// client looks at.
struct StoredInvoice {
  int flags = 0;
  int kind = 0;  // bit 7 set once voided
  std::string issue_time;
  std::string key_part_1;  // zero-filled to the issued length
  std::string key_part_2;
  // As at issue; empty for a voided blank number, which has no make-out record.
  std::string numeric_code;
  std::string cipher_text;
  std::string text;  // the whole record

  bool Voided() const { return (flags & 1) != 0; }
  bool Signed() const { return (flags & 2) != 0; }
  bool Uploaded() const { return (flags & 4) != 0; }
  bool Blank() const { return (kind & 0x7F) == 2; }
};

// The records of a decoded text, each found by its rewritten length; fails the test on a
// record that runs past the end.
std::vector<StoredInvoice> SplitRecords(const ProvisionedType& type, const std::string& decoded);

}  // namespace ovix::integration
