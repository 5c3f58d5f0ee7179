// Scan codes that only the proxy can judge: a scanned long code restored through
// its authentication, and a short check code verified against the invoice's text.
#pragma once

#include <span>
#include <string_view>

#include "frame/export_support.h"

namespace ovix {

inline constexpr std::size_t kScanResultSize = 2305;

struct InvoiceScan {
  std::string_view disk;
  std::string_view invoice_date;
  std::string_view taxpayer_id;
  std::string_view tax_office;
};

// Normalises `code` in place, as the caller sees it afterwards.
int RestoreHym(const InvoiceScan& scan, std::span<char> code, std::string_view layout,
               std::string_view disk_state, CallerText& out);
int VerifyJym(const InvoiceScan& scan, std::string_view plain_text, std::string_view check_code,
              CallerText& out);

}  // namespace ovix
