/*
 * Updates the token's invoice types, reads them back as hex and selects one of them. An update
 * travels either as a command with its data or as a data package run as a secure command; in two
 * of the modes the proxy encrypts the text first. A selection takes two exchanges, the select
 * command and then the read of the type record, and stores the type with its sizes in the device
 * object that later operations consult.
 */
#include "stock/invoice_types.h"

#include <span>
#include <utility>
#include <vector>

#include "device/data_package.h"
#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"
#include "security/secure_commands.h"
#include "security/write_modes.h"
#include "stock/management_data.h"
#include "stock/type_record.h"

namespace ovix {
namespace {

constexpr std::size_t kMaxTypeCiphertext = 65535;
constexpr std::size_t kQueriedTypesBytes = 256;
constexpr std::size_t kMaxTypeRecordBytes = 4096;
// What the management-data read names the selected type's record by.
constexpr std::uint8_t kTypeRecordSelector = 0xC0;

int SendTypeUpdate(std::uint8_t first, std::uint8_t second, std::span<const std::uint8_t> bytes) {
  return RecordStatus(Device().UpdateInvoType(first, second, bytes));
}

// Modes 1 and 3: the ciphertext of `text`, or no data at all for an update without.
int PrepareData(std::uint8_t second, std::string_view text, std::vector<std::uint8_t>& bytes) {
  // `text` is ignored here, so an empty one is an error only for an update that carries data.
  if (second != 0) return kOk;
  if (text.empty()) return kBadArgument;
  return EncryptForToken(text, kDataKeyId, "", kMaxTypeCiphertext, bytes);
}

int UpdateByProxy(WriteMode mode, std::uint8_t first, std::uint8_t second, std::string_view text) {
  std::vector<std::uint8_t> bytes;
  if (int result = PrepareData(second, text, bytes); result != kOk) return result;
  if (mode == WriteMode::kProxyData) return SendTypeUpdate(first, second, bytes);
  // The ciphertext's length bounds the package at one 512-byte block.
  const PackageHeader header{static_cast<std::uint8_t>(Command::kUpdateInvoType), first, second};
  return ExeSafeCmd(BuildDataPackage(header, bytes), bytes, 0);
}

}  // namespace

int UpdateInvoType(std::uint8_t mode, std::uint8_t first, std::uint8_t second, std::string_view text) {
  const auto write_mode = static_cast<WriteMode>(mode);
  switch (write_mode) {
    case WriteMode::kPreparedSecureCommand:
      return second != 0 ? kBadArgument : SendPreparedSecureCommand(text, kMaxTypeDataDigits);
    case WriteMode::kPlainData:
      // The limit counts hex digits, so it is checked before the conversion. An empty text passes,
      // unlike in the proxy modes.
      if (second != 0 || text.size() > kMaxTypeDataDigits) return kBadArgument;
      return SendTypeUpdate(first, second, HexToBytes(text));
    case WriteMode::kProxyPackage:
    case WriteMode::kProxyData:
      return UpdateByProxy(write_mode, first, second, text);
  }
  // Reached when the mode matches no case: nothing was sent.
  return kOk;
}

int QueryInvoType(std::string& hex) { return ReadAsHex(Command::kQueryInvoType, 0, kQueriedTypesBytes, hex); }

int SelectInvoType(std::uint8_t type, std::optional<std::string>& record_hex) {
  OvixDevice& device = Device();
  if (RecordStatus(device.WriteCommand(Command::kSelectInvoType, type, 0)) != kOk) return kFailed;
  InvoiceTypeParameters parameters = device.Snapshot().type_parameters;
  // The token has switched types by now, so the new type is recorded at once, still with the
  // previous sizes. If the read below fails, the recorded type nevertheless agrees with the
  // token's.
  device.RecordSelectedInvoiceType(type, parameters);
  std::string hex;
  if (ReadAsHex(Command::kReadManageData, kTypeRecordSelector, kMaxTypeRecordBytes, hex) != kOk) return kFailed;
  // The sizes are taken before the record is judged: a malformed one still sets them.
  const std::vector<std::uint8_t> record = HexToBytes(hex);
  // `parameters` still holds the earlier sizes, so a tag missing from this record keeps the value
  // of the selection before.
  TakeTypeParameters(record, parameters);
  device.RecordSelectedInvoiceType(type, parameters);
  record_hex = std::move(hex);
  if (!IsWellFormedTypeRecord(record)) {
    // The exchange itself succeeded, so the error has to be set here.
    SetLastError(kStatusReplyCheckFailed);
    return kFailed;
  }
  return kOk;
}

}  // namespace ovix
