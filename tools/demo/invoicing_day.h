// The day that the demo walks through the library, as a client would: open the token,
// check its PIN, select type 4, make out two invoices from record files, find them again
// by day, verify the first one's scan codes, void the second and see it voided, then look
// at the token's status and summary. Every step checks what it got.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/token_session.h"
#include "core/type_sizes.h"
#include "demo/progress.h"
#include "invoicing/invoices.h"

namespace ovix::tool {

class InvoicingDay {
 public:
  static constexpr int kStepCount = 11;

  // The library must already be pointed at the token and the proxy; the token's PIN is
  // `pin`, and the record files go into `directory`.
  InvoicingDay(const Settings& settings, std::filesystem::path directory, std::string pin);

  void Walk(Progress& progress);

 private:
  Value OpenToken();
  Value CheckPin();
  Value SelectType();
  Value Issue(int number, const std::string& buyer);
  // The invoices of the days they were issued on, each checked against what issuing
  // returned, and voided exactly when its key is `voided_key`.
  Value FindIssued(const std::string& voided_key);
  Value VerifyScanCodes();
  Value VoidLast();
  Value Status();
  Value Summary();

  const Settings& settings_;
  std::filesystem::path directory_;
  std::string pin_;
  std::optional<TokenSession> token_;
  TypeSizes sizes_;
  std::vector<IssuedInvoice> issued_;
};

}  // namespace ovix::tool
