// The token's management data, item by selector, and the time of its last declaration.
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "state/database.h"

namespace ovix::sim::token {

inline constexpr std::uint8_t kHighestManagementSelector = 0xBF;

// Empty when there is none.
Bytes ManagementContent(Database& database, const std::string& disk, std::uint8_t selector);
// Empty content deletes the item.
void StoreManagementContent(Database& database, const std::string& disk, std::uint8_t selector, ByteView content);
// Per item in ascending order: selector (1) and content length (2).
Bytes ManagementIndex(Database& database, const std::string& disk);

// The clock record of the last declaration (7 bytes).
Bytes DeclarationTime(Database& database, const std::string& disk);
void SetDeclarationTime(Database& database, const std::string& disk, ByteView clock_record);

}  // namespace ovix::sim::token
