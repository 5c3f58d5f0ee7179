#include "stock/stock_data.h"

#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"
#include "security/write_modes.h"

namespace ovix {
namespace {

constexpr std::uint8_t kDeleteByPreparedCommand = 0;
constexpr std::uint8_t kDeletePackageType = 12;
// The prepared command is held in 1024 bytes.
constexpr std::size_t kMaxDeleteDigits = 2048;
// A package over no data is one 512-byte block.
constexpr std::size_t kMaxDeletePackage = 512;

enum class UploadKind : std::uint8_t {
  kData = 0,
  kInvoiceKeys = 1,
  kProxyEncrypted = 0x40,
};
// The proxy's text is held in 65536 bytes with its NUL.
constexpr std::size_t kMaxUploadReturned = 65535;

// Data, the proxy's text and the package are each held in 4096 bytes.
constexpr WriteModeOperation kStockOperation{
    .command = {.code = Command::kUpdateStockInfo, .p1 = 0, .long_write = true},
    .package_type = static_cast<std::uint8_t>(Command::kUpdateStockInfo),
    .max_text = 8192,
    .max_returned = 4095,
    .max_package = 4096,
};

// Kind 1 carries four digits for each byte of the selected type's two keys, and 16 more.
std::size_t InvoiceKeysDigits() { return 4 * Device().Snapshot().type_parameters.KeyLength() + 16; }

}  // namespace

int DeleteData(std::uint8_t mode, std::string_view text) {
  if (mode == kDeleteByPreparedCommand) return SendPreparedSecureCommand(text, kMaxDeleteDigits);
  if (mode == kDeleteByPackage) return SendPackaged(kDeletePackageType, {}, kMaxDeletePackage);
  return kBadArgument;
}

int UpdateUploadInfo(std::uint8_t kind, std::string_view text) {
  std::vector<std::uint8_t> bytes;
  switch (static_cast<UploadKind>(kind)) {
    case UploadKind::kInvoiceKeys:
      if (text.size() != InvoiceKeysDigits()) return kBadArgument;
      [[fallthrough]];
    case UploadKind::kData:
      bytes = HexToBytes(text);
      break;
    case UploadKind::kProxyEncrypted:
      if (int result = EncryptForToken(text, kDataKeyId, "", kMaxUploadReturned, bytes); result != kOk) {
        return result;
      }
      break;
    default:
      return kBadArgument;
  }
  return SendWithOwnCommand({.code = Command::kUpdateUploadInfo, .p1 = kind, .long_write = true}, bytes);
}

int UpdateStockInfo(std::uint8_t mode, std::string_view text) {
  // The stock command knows no other mode.
  return RunWriteMode(mode, kStockOperation, text).value_or(kBadArgument);
}

}  // namespace ovix
