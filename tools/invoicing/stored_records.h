// The decoded text of query modes 0, 1 and 33 cut into its invoices.
#pragma once

#include <string_view>
#include <vector>

#include "core/type_sizes.h"
#include "invoicing/invoices.h"

namespace ovix::tool {

// Each record is found by its rewritten length; one that does not hold together is a
// ToolError naming `what` was asked and the record.
std::vector<StoredInvoice> SplitStoredRecords(const TypeSizes& sizes, std::string_view text, std::string_view what);

}  // namespace ovix::tool
