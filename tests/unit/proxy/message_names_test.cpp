/*
 * Pins the constants for the protocol's names to their GBK bytes. Each is paired in a table with
 * the same name in UTF-8, which iconv converts at run time, so a mistyped byte in a constant shows
 * up as a mismatch. The same loop makes sure that no constant holds a byte that upper-casing a
 * message would alter.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <string_view>

#include "proxy/message_names.h"

namespace ovix {
namespace {

// What iconv makes of a UTF-8 text in GBK; the constants must be exactly that.
std::string ToGbk(std::string_view utf8) {
  iconv_t converter = iconv_open("GBK", "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  // Four bytes of room for each input byte, and four more, is far beyond the two bytes GBK needs
  // at most for a character, so the conversion can't run out of space.
  std::string in(utf8), out(4 * utf8.size() + 4, '\0');
  char* source = in.data();
  char* target = out.data();
  std::size_t source_left = in.size(), target_left = out.size();
  EXPECT_NE(iconv(converter, &source, &source_left, &target, &target_left), static_cast<std::size_t>(-1));
  iconv_close(converter);
  // target_left counts the bytes not written: 用户名 is 9 bytes in UTF-8, gets a buffer of 40, leaves
  // 34 and so yields 6.
  out.resize(out.size() - target_left);
  return out;
}

TEST(MessageNamesTest, AreTheGbkFormsOfTheNames) {
  const std::pair<std::string_view, const char*> names[] = {
      {gbk::kRequestInsideAuth, "请求内部认证"},
      {gbk::kInsideAuth, "内部认证"},
      {gbk::kExternalAuth, "外部认证"},
      {gbk::kSecureCommand, "安全命令"},
      {gbk::kDataEncryption, "数据加密"},
      {gbk::kDataDecryption, "数据解密"},
      {gbk::kKeyUpdate, "更新密钥"},
      {gbk::kLongCodeScanAuth, "长码扫描认证"},
      {gbk::kShortCodeScanAuth, "短码扫描认证"},
      {gbk::kQueryDiskState, "取盘状态"},
      {gbk::kDiskStateChange, "状态改变"},
      {gbk::kDiskNumber, "盘编号"},
      {gbk::kRandomNumber, "随机数"},
      {gbk::kEncryptedRandom, "随机数加密结果"},
      {gbk::kAuthType, "认证类型"},
      {gbk::kInsideAuthResult, "内部认证结果"},
      {gbk::kKeyType, "密钥类型"},
      {gbk::kProcessKeyFactor, "过程密钥分散因子"},
      {gbk::kData, "数据"},
      {gbk::kEncryptionResult, "数据加密结果"},
      {gbk::kDecryptionResult, "数据解密结果"},
      {gbk::kFactor, "分散因子"},
      {gbk::kKeyId, "密钥标识"},
      {gbk::kCashRegisterNumber, "税控收款机编号"},
      {gbk::kCommandHeader, "命令头"},
      {gbk::kKeyCiphertext, "密钥密文"},
      {gbk::kMac, "MAC"},
      {gbk::kSystemId, "系统标识"},
      {gbk::kUserName, "用户名"},
      {gbk::kInvoiceDate, "开票日期"},
      {gbk::kApplicationType, "应用类型"},
      {gbk::kTaxpayerId, "纳税人识别号"},
      {gbk::kTaxOffice, "税务机构代码"},
      {gbk::kVersionFlag, "版本标识"},
      {gbk::kComponentVersion, "控件版本"},
      {gbk::kTaxControlCode, "税控码"},
      {gbk::kDiskState, "盘状态"},
      {gbk::kAuthResult, "认证结果"},
      {gbk::kInvoicePlainText, "发票明文"},
      {gbk::kResult, "结果"},
      {gbk::kError, "错误"},
  };
  for (const auto& [constant, name] : names) {
    EXPECT_EQ(constant, ToGbk(name)) << name;
    // The second byte of a GBK character can lie in the ASCII letter range, where upper-casing
    // would turn it into another character.
    for (char byte : constant) EXPECT_FALSE(byte >= 'a' && byte <= 'z') << name << ": upper-casing would change it";
  }
}

}  // namespace
}  // namespace ovix
