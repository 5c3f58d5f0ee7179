// Dates and times as the token's requests carry them (packed decimal digits), checked
// here so that a mistyped day is named before the token is asked.
#pragma once

#include <string_view>

namespace ovix::tool {

// ToolErrors that name `what` unless `date` is YYYYMMDD of a real day, or `time`
// YYYYMMDDhhmmss of a real moment.
void RequireDate(std::string_view date, std::string_view what);
void RequireTime(std::string_view time, std::string_view what);

}  // namespace ovix::tool
