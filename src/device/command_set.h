// The token's vendor commands, named by the operation that issues them.
#pragma once

#include <cstdint>

namespace ovix {

enum class Command : std::uint8_t {
  kOpenApp = 1,
  kCloseApp = 2,
  kCheckPin = 3,
  kModifyPin = 4,
  kGetRand = 6,
  kGetClock = 7,
  kSetClock = 8,
  kCheckProxy = 9,
  kGenerateInsideAuth = 10,
  kUpdateKey = 11,
  kExeSafeCmd = 13,
  kReadResult = 14,
  kGetCurStatus = 15,
  kWriteManageData = 16,
  kReadManageData = 17,
  kUpdateInvoType = 18,
  kQueryInvoType = 19,
  kSelectInvoType = 20,
  kMakeoutInvo = 21,
  kBlankoutInvo = 22,
  kQueryInvo = 23,
  kReadLastDeclareDate = 24,
  kQuerySummary = 25,
  kSendManageData = 26,
  kWriteInvoSection = 27,
  kQueryInvoSection = 28,
  kDeleteUnusedInvoSection = 29,
  kDataEnDecrypt = 30,
  kContinueRead = 31,
  kContinueWrite = 32,
  kSignInvo = 33,
  kUpdateUploadInfo = 34,
  kUpdateStockInfo = 35,
  kWriteCommonData = 36,
  kReadCommonDataIndex = 37,
  kReadCommonData = 38,
};

// Status words with a fixed meaning in long transfers.
inline constexpr std::uint32_t kStatusMorePartsExpected = 0xD201;
inline constexpr std::uint32_t kStatusPartAccepted = 0xD200;  // all of its bits set
inline constexpr std::uint32_t kStatusReadComplete = 0xD200;

}  // namespace ovix
