// The proxy's element names, as GBK bytes: the proxy speaks GBK, and upper-casing a
// request body changes none of these bytes.
#pragma once

#include <string_view>

namespace ovix::gbk {

// Root elements of the requests.
inline constexpr std::string_view kRequestInsideAuth = "\xC7\xEB\xC7\xF3\xC4\xDA\xB2\xBF\xC8\xCF\xD6\xA4";  // 请求内部认证: request for internal authentication
inline constexpr std::string_view kInsideAuth = "\xC4\xDA\xB2\xBF\xC8\xCF\xD6\xA4";  // 内部认证: internal authentication
inline constexpr std::string_view kExternalAuth = "\xCD\xE2\xB2\xBF\xC8\xCF\xD6\xA4";  // 外部认证: external authentication
inline constexpr std::string_view kSecureCommand = "\xB0\xB2\xC8\xAB\xC3\xFC\xC1\xEE";  // 安全命令: secure command
inline constexpr std::string_view kDataEncryption = "\xCA\xFD\xBE\xDD\xBC\xD3\xC3\xDC";  // 数据加密: data encryption
inline constexpr std::string_view kDataDecryption = "\xCA\xFD\xBE\xDD\xBD\xE2\xC3\xDC";  // 数据解密: data decryption
inline constexpr std::string_view kKeyUpdate = "\xB8\xFC\xD0\xC2\xC3\xDC\xD4\xBF";  // 更新密钥: key update
inline constexpr std::string_view kLongCodeScanAuth = "\xB3\xA4\xC2\xEB\xC9\xA8\xC3\xE8\xC8\xCF\xD6\xA4";  // 长码扫描认证: long-code scan authentication
inline constexpr std::string_view kShortCodeScanAuth = "\xB6\xCC\xC2\xEB\xC9\xA8\xC3\xE8\xC8\xCF\xD6\xA4";  // 短码扫描认证: short-code scan authentication
inline constexpr std::string_view kQueryDiskState = "\xC8\xA1\xC5\xCC\xD7\xB4\xCC\xAC";  // 取盘状态: query disk state
inline constexpr std::string_view kDiskStateChange = "\xD7\xB4\xCC\xAC\xB8\xC4\xB1\xE4";  // 状态改变: state change

// Child elements.
inline constexpr std::string_view kDiskNumber = "\xC5\xCC\xB1\xE0\xBA\xC5";  // 盘编号: disk number
inline constexpr std::string_view kRandomNumber = "\xCB\xE6\xBB\xFA\xCA\xFD";  // 随机数: random number
inline constexpr std::string_view kEncryptedRandom = "\xCB\xE6\xBB\xFA\xCA\xFD\xBC\xD3\xC3\xDC\xBD\xE1\xB9\xFB";  // 随机数加密结果: encrypted random number
inline constexpr std::string_view kAuthType = "\xC8\xCF\xD6\xA4\xC0\xE0\xD0\xCD";  // 认证类型: authentication type
inline constexpr std::string_view kInsideAuthResult = "\xC4\xDA\xB2\xBF\xC8\xCF\xD6\xA4\xBD\xE1\xB9\xFB";  // 内部认证结果: internal authentication result
inline constexpr std::string_view kKeyType = "\xC3\xDC\xD4\xBF\xC0\xE0\xD0\xCD";  // 密钥类型: key type
inline constexpr std::string_view kProcessKeyFactor = "\xB9\xFD\xB3\xCC\xC3\xDC\xD4\xBF\xB7\xD6\xC9\xA2\xD2\xF2\xD7\xD3";  // 过程密钥分散因子: process-key diversification factor
inline constexpr std::string_view kData = "\xCA\xFD\xBE\xDD";  // 数据: data
inline constexpr std::string_view kEncryptionResult = "\xCA\xFD\xBE\xDD\xBC\xD3\xC3\xDC\xBD\xE1\xB9\xFB";  // 数据加密结果: data encryption result
inline constexpr std::string_view kDecryptionResult = "\xCA\xFD\xBE\xDD\xBD\xE2\xC3\xDC\xBD\xE1\xB9\xFB";  // 数据解密结果: data decryption result
inline constexpr std::string_view kFactor = "\xB7\xD6\xC9\xA2\xD2\xF2\xD7\xD3";  // 分散因子: diversification factor
inline constexpr std::string_view kKeyId = "\xC3\xDC\xD4\xBF\xB1\xEA\xCA\xB6";  // 密钥标识: key identifier
inline constexpr std::string_view kCashRegisterNumber = "\xCB\xB0\xBF\xD8\xCA\xD5\xBF\xEE\xBB\xFA\xB1\xE0\xBA\xC5";  // 税控收款机编号: tax cash-register number
inline constexpr std::string_view kCommandHeader = "\xC3\xFC\xC1\xEE\xCD\xB7";  // 命令头: command header
inline constexpr std::string_view kKeyCiphertext = "\xC3\xDC\xD4\xBF\xC3\xDC\xCE\xC4";  // 密钥密文: key ciphertext
inline constexpr std::string_view kMac = "MAC";  // MAC: MAC
inline constexpr std::string_view kSystemId = "\xCF\xB5\xCD\xB3\xB1\xEA\xCA\xB6";  // 系统标识: system identifier
inline constexpr std::string_view kUserName = "\xD3\xC3\xBB\xA7\xC3\xFB";  // 用户名: user name
inline constexpr std::string_view kInvoiceDate = "\xBF\xAA\xC6\xB1\xC8\xD5\xC6\xDA";  // 开票日期: invoice date
inline constexpr std::string_view kApplicationType = "\xD3\xA6\xD3\xC3\xC0\xE0\xD0\xCD";  // 应用类型: application type
inline constexpr std::string_view kTaxpayerId = "\xC4\xC9\xCB\xB0\xC8\xCB\xCA\xB6\xB1\xF0\xBA\xC5";  // 纳税人识别号: taxpayer identification number
inline constexpr std::string_view kTaxOffice = "\xCB\xB0\xCE\xF1\xBB\xFA\xB9\xB9\xB4\xFA\xC2\xEB";  // 税务机构代码: tax office code
inline constexpr std::string_view kVersionFlag = "\xB0\xE6\xB1\xBE\xB1\xEA\xCA\xB6";  // 版本标识: version flag
inline constexpr std::string_view kComponentVersion = "\xBF\xD8\xBC\xFE\xB0\xE6\xB1\xBE";  // 控件版本: component version
inline constexpr std::string_view kTaxControlCode = "\xCB\xB0\xBF\xD8\xC2\xEB";  // 税控码: tax control code
inline constexpr std::string_view kDiskState = "\xC5\xCC\xD7\xB4\xCC\xAC";  // 盘状态: disk state
inline constexpr std::string_view kAuthResult = "\xC8\xCF\xD6\xA4\xBD\xE1\xB9\xFB";  // 认证结果: authentication result
inline constexpr std::string_view kInvoicePlainText = "\xB7\xA2\xC6\xB1\xC3\xF7\xCE\xC4";  // 发票明文: invoice plain text
inline constexpr std::string_view kResult = "\xBD\xE1\xB9\xFB";  // 结果: result
inline constexpr std::string_view kError = "\xB4\xED\xCE\xF3";  // 错误: error

}  // namespace ovix::gbk
