#include "stock/invoice_sections.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "device/token_services.h"
#include "frame/last_error.h"
#include "library.h"
#include "security/write_modes.h"
#include "stock/management_data.h"

namespace ovix {
namespace {

// The package is held in 4096 bytes.
constexpr std::size_t kMaxPackage = 4096;
constexpr std::size_t kMaxSectionCiphertext = 8191;

constexpr WriteModeOperation kDeletion{
    .command = {.code = Command::kDeleteUnusedInvoSection},
    .package_type = static_cast<std::uint8_t>(Command::kDeleteUnusedInvoSection),
    .max_text = kMaxDeletionDigits,
    .max_returned = 4095,
    .max_package = kMaxPackage,
};

// What the flag of a mode-3 section write asks the proxy for; other values skip it.
constexpr std::uint8_t kEmptyFactor = 0;
constexpr std::uint8_t kRandomFactor = 1;

constexpr std::uint8_t kDeleteByInvoiceKey = 0;
constexpr std::uint8_t kDeleteDesignated = 1;
// A key length of 1 and the key 0xFF: the sections the token designates itself.
constexpr std::string_view kDesignatedSelector = "01FF";

int RandomFactorIfAsked(std::uint8_t flag, std::string& factor) {
  return flag == kRandomFactor ? GetRand(kRandomFactorBytes, factor) : kOk;
}

// Mode 3 of a section write, where the flag decides whether the proxy encrypts and
// under which factor.
int WriteSectionByFlag(std::uint8_t flag, std::string_view text) {
  if (text.size() > kMaxSectionDigits) return kBadArgument;
  std::vector<std::uint8_t> bytes;
  if (flag == kEmptyFactor || flag == kRandomFactor) {
    std::string factor;
    int result = RandomFactorIfAsked(flag, factor);
    if (result == kOk) result = EncryptForToken(text, kDataKeyId, factor, kMaxSectionCiphertext, bytes);
    if (result != kOk) return result;
  }
  return SendWithOwnCommand({.code = Command::kWriteInvoSection, .p1 = flag}, bytes);
}

// What modes 1 and 3 encrypt; kinds other than 0 and 1 select by an empty text. Nothing
// when a key has the wrong length for the selected type.
std::optional<std::string> DeletionSelector(std::uint8_t kind, std::string_view key) {
  if (kind == kDeleteDesignated) return std::string(kDesignatedSelector);
  if (kind != kDeleteByInvoiceKey) return std::string();
  const unsigned key_length = Device().Snapshot().type_parameters.KeyLength();
  if (key.size() != 2 * key_length) return std::nullopt;
  char length_digits[8];
  std::snprintf(length_digits, sizeof length_digits, "%02x", key_length);
  return length_digits + std::string(key);
}

}  // namespace

int WriteInvoSection(std::uint8_t mode, std::uint8_t flag, std::string_view text) {
  if (static_cast<WriteMode>(mode) == WriteMode::kProxyData) return WriteSectionByFlag(flag, text);
  // The package describes the write without the flag.
  const WriteModeOperation section_write{
      .command = {.code = Command::kWriteInvoSection, .p1 = flag},
      .package_type = static_cast<std::uint8_t>(Command::kWriteInvoSection),
      .max_text = kMaxSectionDigits,
      .max_returned = kMaxSectionCiphertext,
      .max_package = kMaxPackage,
  };
  return RunWriteMode(mode, section_write, text).value_or(kOk);
}

int QueryInvoSection(std::uint8_t kind, std::string& hex) {
  constexpr std::uint8_t kLastKind = 2;
  if (kind > kLastKind) return kBadArgument;
  return ReadAsHex(Command::kQueryInvoSection, kind, 65536, hex);
}

int DeleteUnusedInvoSection(std::uint8_t mode, std::uint8_t kind, std::string_view text) {
  const std::optional<std::string> selector = DeletionSelector(kind, text);
  if (!selector) return kBadArgument;
  return RunWriteMode(mode, kDeletion, EncryptsByProxy(mode) ? *selector : text).value_or(kBadArgument);
}

}  // namespace ovix
