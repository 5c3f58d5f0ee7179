// The process-wide last status: the token's status word, a channel code, a library
// check code or a proxy result, whichever the most recent exchange produced.
#pragma once

#include <cstdint>
#include <string>

namespace ovix {

// Results of the exported functions.
inline constexpr int kOk = 0;
inline constexpr int kFailed = -1;
inline constexpr int kNotOpen = -2;
inline constexpr int kBadArgument = -3;
inline constexpr int kProxyFailed = -4;

// Statuses the library itself puts into the last error.
inline constexpr std::uint32_t kStatusFault = 1;            // a fault inside an exchange
inline constexpr std::uint32_t kStatusInvalidRequest = 2;   // no handle, bad block or length
inline constexpr std::uint32_t kStatusRequestFailed = 3;    // the transport could not exchange
inline constexpr std::uint32_t kStatusReplyTooLong = 4;     // the reply did not fit the buffer
inline constexpr std::uint32_t kStatusReplyCheckFailed = 0xF103;

std::uint32_t LastError();
void SetLastError(std::uint32_t status);

// Stores an exchange's status and turns it into the export's result.
inline int RecordStatus(std::uint32_t status) {
  SetLastError(status);
  return status == 0 ? kOk : kFailed;
}

// "00", eight digits for a value with its top byte set, else "09" and value % 0xFFFF.
std::string LastErrorText(std::uint32_t status);

}  // namespace ovix
