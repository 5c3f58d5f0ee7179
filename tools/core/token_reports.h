// The token's status bits and summary, read and decoded once for every command that
// shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/value.h"

namespace ovix::tool {

struct TokenStatus {
  std::string bits;  // 16 characters, bit 15 first

  bool IsSet(std::size_t bit) const { return bit < 16 && bits[15 - bit] == '1'; }
  // The bits and the names of those set, as ovix-sim defines them.
  Value Report() const;
};

struct TypeSummary {
  int type = 0;
  std::int64_t issued = 0;
  std::int64_t voided = 0;
  std::int64_t numbers_left = 0;
  std::int64_t stock = 0;

  Value Report() const;
};

struct TokenSummary {
  std::string hex;
  // Per type, when the summary has the shape ovix-sim gives it: a count, then 17 bytes
  // for each type. Empty for a summary of another shape.
  std::vector<TypeSummary> types;

  const TypeSummary* Find(int type) const;
  Value Report() const;
};

// OX_GetCurStatus and OX_QuerySummary on the open token; a refusal is a ToolError.
TokenStatus ReadStatus();
TokenSummary ReadSummary();

}  // namespace ovix::tool
