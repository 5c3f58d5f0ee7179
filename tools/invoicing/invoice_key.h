// An invoice's key as void, query and sign requests name it: the first KeyLength1 bytes
// of its first part and the first KeyLength2 bytes of its second, where issue results
// and stored records carry the longer issued parts.
#pragma once

#include <string>
#include <string_view>

#include "core/type_sizes.h"

namespace ovix::tool {

std::string InvoiceKey(const TypeSizes& sizes, std::string_view issued_part_1, std::string_view issued_part_2);

// A ToolError unless `key` is hex of exactly the selected type's key length.
void RequireKey(const TypeSizes& sizes, std::string_view key);

}  // namespace ovix::tool
