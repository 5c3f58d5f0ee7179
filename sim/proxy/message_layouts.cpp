/*
 * Holds the element names, root names and layouts in constant tables indexed by the numeric value
 * of their enumerator, so finding a name or a layout is one array access. Both name tables are
 * converted with ToGbk once, on first use, and the converted strings are kept until the program
 * ends. MessageNamed goes the other way and compares a root name with the converted roots.
 * Compile-time checks tie the table sizes and the order of the layouts to the enumerations, but
 * the order of the names must be kept by hand.
 */
#include "proxy/message_layouts.h"

#include <array>

#include "proxy/gbk.h"

namespace ovix::sim::proxy {
namespace {

// In the order of Element.
constexpr std::array<std::string_view, 30> kElementNames = {
    "盘编号",           "随机数",   "随机数加密结果", "认证类型",     "内部认证结果", "密钥类型",
    "过程密钥分散因子", "数据",     "数据加密结果",   "数据解密结果", "分散因子",     "密钥标识",
    "税控收款机编号",   "命令头",   "密钥密文",       "MAC",          "系统标识",     "用户名",
    "开票日期",         "应用类型", "纳税人识别号",   "税务机构代码", "版本标识",     "控件版本",
    "税控码",           "盘状态",   "认证结果",       "发票明文",     "结果",         "错误",
};
// Relies on kError staying the last enumerator: its value is 29, so 30 names are expected. Only
// the sizes are compared; two names that changed places would still compile and put wrong elements
// on the wire.
static_assert(kElementNames.size() == static_cast<std::size_t>(Element::kError) + 1);

// In the order of Message.
constexpr std::array<std::string_view, 11> kRootNames = {
    "请求内部认证", "内部认证",     "外部认证",     "安全命令", "数据加密", "数据解密",
    "更新密钥",     "长码扫描认证", "短码扫描认证", "取盘状态", "状态改变",
};
static_assert(kRootNames.size() == static_cast<std::size_t>(Message::kDiskStateChange) + 1);

// Elements that several messages share with the same form are defined once, so that a change of
// form reaches each of those messages.
constexpr ElementLayout kDisk{Element::kDiskNumber, Form::kDiskNumber};
constexpr ElementLayout kAuthenticationType{Element::kAuthenticationType, Form::kNumber};
// With kExactly the third member is the text the value must equal; the other forms leave it empty.
constexpr ElementLayout kVersionFlag{Element::kVersionFlag, Form::kExactly, "0"};
constexpr ElementLayout kComponentVersion{Element::kComponentVersion, Form::kExactly, "1.0.0.1"};
constexpr ElementLayout kScanDate{Element::kInvoiceDate, Form::kDate};
constexpr ElementLayout kApplicationType{Element::kApplicationType, Form::kNumber};
constexpr ElementLayout kTaxpayerId{Element::kTaxpayerId, Form::kTaxpayerId};
constexpr ElementLayout kTaxOffice{Element::kTaxOffice, Form::kText};
constexpr ElementLayout kSystemId{Element::kSystemId, Form::kExactly, "00"};

// These arrays need static storage: a MessageLayout keeps only a span into them, not a copy. Their
// length is deduced, so adding an element needs no count changed.
constexpr std::array kDiskOnly = {kDisk};
constexpr std::array kInternalAuthentication = {kDisk, ElementLayout{Element::kRandomNumber, Form::kBlock},
                                                ElementLayout{Element::kEncryptedRandom, Form::kBlock},
                                                kAuthenticationType};
constexpr std::array kExternalAuthentication = {kDisk, ElementLayout{Element::kRandomNumber, Form::kBlock},
                                                kAuthenticationType, ElementLayout{Element::kKeyType, Form::kNumber}};
constexpr std::array kSecureCommand = {kDisk, ElementLayout{Element::kProcessKeyFactor, Form::kBlock},
                                       kAuthenticationType, ElementLayout{Element::kData, Form::kHex}};
// Serves encryption and decryption alike. The factor may be empty here, while kSecureCommand
// demands a full block for its own.
constexpr std::array kDataCryptography = {kDisk, ElementLayout{Element::kFactor, Form::kBlockOrEmpty},
                                          ElementLayout{Element::kData, Form::kHex},
                                          ElementLayout{Element::kKeyId, Form::kKeyId}};
constexpr std::array kKeyUpdate = {kDisk,
                                   ElementLayout{Element::kCashRegisterNumber, Form::kExactly, "0000"},
                                   ElementLayout{Element::kCommandHeader, Form::kCommandHeader},
                                   ElementLayout{Element::kRandomNumber, Form::kBlock},
                                   ElementLayout{Element::kKeyId, Form::kKeyId},
                                   kSystemId,
                                   ElementLayout{Element::kFactor, Form::kShortText}};
// Shares most elements with the short scan but in another order, and its tax control code is hex
// where the short one is decimal digits, so the two cannot share one array.
constexpr std::array kLongCodeScan = {ElementLayout{Element::kUserName, Form::kText},
                                      kSystemId,
                                      kDisk,
                                      kScanDate,
                                      kApplicationType,
                                      kTaxpayerId,
                                      kTaxOffice,
                                      kVersionFlag,
                                      kComponentVersion,
                                      ElementLayout{Element::kTaxControlCode, Form::kHex},
                                      ElementLayout{Element::kDiskState, Form::kText}};
constexpr std::array kShortCodeScan = {
    kDisk,        kScanDate,         kApplicationType,
    kTaxpayerId,  kTaxOffice,        ElementLayout{Element::kInvoicePlainText, Form::kHex},
    kVersionFlag, kComponentVersion, ElementLayout{Element::kTaxControlCode, Form::kDigits}};
constexpr std::array kDiskStateChange = {kDisk, ElementLayout{Element::kDiskState, Form::kNumber}};

// Indexed by Message, so a new row belongs at the position of its enumerator.
constexpr std::array<MessageLayout, 11> kLayouts = {{
    {Message::kRequestInternalAuthentication, kDiskOnly},
    {Message::kInternalAuthentication, kInternalAuthentication},
    {Message::kExternalAuthentication, kExternalAuthentication},
    {Message::kSecureCommand, kSecureCommand},
    {Message::kDataEncryption, kDataCryptography},
    {Message::kDataDecryption, kDataCryptography},
    {Message::kKeyUpdate, kKeyUpdate},
    {Message::kLongCodeScan, kLongCodeScan},
    {Message::kShortCodeScan, kShortCodeScan},
    {Message::kQueryDiskState, kDiskOnly},
    {Message::kDiskStateChange, kDiskStateChange},
}};

// Checks that row n describes the message with value n, which LayoutOf takes for granted. If the
// kKeyUpdate row (6) stood at index 5, the comparison would fail there and the build would stop.
constexpr bool InMessageOrder() {
  for (std::size_t index = 0; index < kLayouts.size(); ++index) {
    if (static_cast<std::size_t>(kLayouts[index].message) != index) return false;
  }
  return kLayouts.size() == kRootNames.size();
}
static_assert(InMessageOrder());

template <std::size_t N>
std::array<std::string, N> InGbk(const std::array<std::string_view, N>& names) {
  std::array<std::string, N> converted;
  for (std::size_t index = 0; index < N; ++index) converted[index] = ToGbk(names[index]);
  return converted;
}

// A local static is initialised once even when several threads make the first call together, and
// the reference stays valid afterwards, so callers may keep it.
const std::array<std::string, kElementNames.size()>& GbkElementNames() {
  static const auto names = InGbk(kElementNames);
  return names;
}

const std::array<std::string, kRootNames.size()>& GbkRootNames() {
  static const auto names = InGbk(kRootNames);
  return names;
}

}  // namespace

// There is no range check: `message` must be one of the enumerators.
const MessageLayout& LayoutOf(Message message) { return kLayouts[static_cast<std::size_t>(message)]; }

// Compares bytes, so `root` must already be GBK; a root that matches no message gives nullopt. A
// linear search is enough for eleven rows.
std::optional<Message> MessageNamed(std::string_view root) {
  for (const MessageLayout& layout : kLayouts) {
    if (GbkRootName(layout.message) == root) return layout.message;
  }
  return std::nullopt;
}

const std::string& GbkName(Element element) { return GbkElementNames()[static_cast<std::size_t>(element)]; }

const std::string& GbkRootName(Message message) { return GbkRootNames()[static_cast<std::size_t>(message)]; }

}  // namespace ovix::sim::proxy
