// The eleven messages as the library writes them: each root element, its elements in
// their order, and the form each value must have. Names are held as GBK bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ovix::sim::proxy {

enum class Element : std::uint8_t {
  kDiskNumber,
  kRandomNumber,
  kEncryptedRandom,
  kAuthenticationType,
  kInternalAuthenticationResult,
  kKeyType,
  kProcessKeyFactor,
  kData,
  kEncryptionResult,
  kDecryptionResult,
  kFactor,
  kKeyId,
  kCashRegisterNumber,
  kCommandHeader,
  kKeyCiphertext,
  kMac,
  kSystemId,
  kUserName,
  kInvoiceDate,
  kApplicationType,
  kTaxpayerId,
  kTaxOffice,
  kVersionFlag,
  kComponentVersion,
  kTaxControlCode,
  kDiskState,
  kAuthenticationResult,
  kInvoicePlainText,
  kResult,
  kError,
};

enum class Message : std::uint8_t {
  kRequestInternalAuthentication,
  kInternalAuthentication,
  kExternalAuthentication,
  kSecureCommand,
  kDataEncryption,
  kDataDecryption,
  kKeyUpdate,
  kLongCodeScan,
  kShortCodeScan,
  kQueryDiskState,
  kDiskStateChange,
};

enum class Form : std::uint8_t {
  kDiskNumber,     // "0000" and the 12 digits
  kBlock,          // 32 upper-case hex digits
  kBlockOrEmpty,   // a factor that may be left out
  kHex,            // pairs of upper-case hex digits, perhaps none
  kCommandHeader,  // 10 upper-case hex digits
  kNumber,         // what "%d" writes of a small number: 1 to 3 digits, no leading zero
  kDigits,         // 1 to 20 decimal digits
  kKeyId,          // 4 decimal digits
  kDate,           // YYYYMMDD, a real day
  kTaxpayerId,     // at most 20 characters from 0x20 to 0x7F
  kShortText,      // at most 32 characters
  kText,           // anything
  kExactly,        // the fixed text of the layout
};

struct ElementLayout {
  Element element;
  Form form;
  std::string_view exactly = {};
};

struct MessageLayout {
  Message message;
  std::span<const ElementLayout> elements;
};

const MessageLayout& LayoutOf(Message message);

// The message whose root element has the GBK name `root`.
std::optional<Message> MessageNamed(std::string_view root);

const std::string& GbkName(Element element);
const std::string& GbkRootName(Message message);

}  // namespace ovix::sim::proxy
