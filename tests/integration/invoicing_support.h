// Invoices as a client makes them out and finds them again, through the exports only.
#pragma once

#include <string>

#include "integration/sim_world.h"

namespace ovix::integration {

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

}  // namespace ovix::integration
