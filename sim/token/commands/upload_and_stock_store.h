// What the token keeps of the last upload and of its paper stock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "state/database.h"

namespace ovix::sim::token {

Bytes UploadInformation(Database& database, const std::string& disk);
void SetUploadInformation(Database& database, const std::string& disk, ByteView information);

// The stock entries (type (1), count (4) each) at the start of `plain`, when only a
// cryptogram's padding follows them and no type comes twice.
std::optional<Bytes> StockEntriesOf(ByteView plain);
Bytes StockEntries(Database& database, const std::string& disk);
void SetStockEntries(Database& database, const std::string& disk, ByteView entries);
// The stock of `type`, 0 when it has no entry.
std::uint32_t StockOf(Database& database, const std::string& disk, std::uint8_t type);

}  // namespace ovix::sim::token
