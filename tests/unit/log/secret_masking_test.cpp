// Secrets as they would reach the log files: the library's own objects, a scripted token
// and proxy, and the user log directory in a temporary place. PINs, and the plain side
// of every encryption, by the token or by the proxy, appear only as asterisks.
#include <gtest/gtest.h>

#include "frame/hex_text.h"
#include "ovixbase.h"
#include "proxy/message_names.h"
#include "support/proxy_fixture.h"
#include "support/private_user_log.h"

namespace ovix {
namespace {

using testing::Element;
using testing::ReplyWith;
using testing::SentExchange;

// Opens the token before each test, so whatever opening it writes is already in the log when the
// test body starts. The checks search the whole log text, both for what must stand there and for
// what must not.
class SecretMaskingTest : public testing::ProxyTest {
 protected:
  void SetUp() override {
    ProxyTest::SetUp();
    OpenToken();
  }

  // Built after the base fixture's members and before SetUp runs, so the log already has its place
  // when OpenToken starts.
  testing::PrivateUserLog user_log;
};

TEST_F(SecretMaskingTest, NoPinReachesTheLogInTheClear) {
  ASSERT_EQ(OX_CheckPIN("4321"), 0);
  ASSERT_EQ(OX_ModifyPIN("4321", "98765"), 0);
  const std::string log = user_log.Text();
  // One asterisk stands for one hex digit: 16 of them are eight bytes, though the PIN has four
  // characters, and changing the PIN sends 16 bytes.
  EXPECT_NE(log.find("send : ****************\n"), std::string::npos) << log;
  EXPECT_NE(log.find("send : ********************************\n"), std::string::npos);
  EXPECT_EQ(log.find("34333231"), std::string::npos) << "the PIN's bytes as hex";
  EXPECT_EQ(log.find("3938373635"), std::string::npos);
  EXPECT_NE(log.find("cmd  : FE03000000000000000000000000**00\n"), std::string::npos)
      << "the check byte is computed from the PIN";
}

TEST_F(SecretMaskingTest, NoPlainTextOfTheTokensEncryptionReachesTheLog) {
  // The token "encrypts" by complementing each byte, which it also takes for decryption.
  std::vector<std::uint8_t> last_part;
  // Data sent to the token is kept complemented, and an exchange answers with what was kept last.
  // As complementing twice gives the first value back (0x53, 0xAC, 0x53), one rule serves both
  // directions.
  token.responder = [&](const SentExchange& exchange) -> testing::Answer {
    if (exchange.direction == Direction::kToToken) {
      last_part = exchange.data;
      for (std::uint8_t& byte : last_part) byte = static_cast<std::uint8_t>(~byte);
    }
    return {.data = last_part};
  };
  const std::string plain = "SECRET-PLAIN-TEXT";
  std::vector<std::uint8_t> plain_bytes(plain.begin(), plain.end());
  std::vector<std::uint8_t> cipher_bytes = plain_bytes;
  for (std::uint8_t& byte : cipher_bytes) byte = static_cast<std::uint8_t>(~byte);
  const std::string cipher_hex = BytesToHex(cipher_bytes);

  char* result = nullptr;
  ASSERT_EQ(OX_DataEnDecrypt(0, plain.c_str(), &result), 0);
  OX_FreeMemory(&result);
  ASSERT_EQ(OX_DataEnDecrypt(1, cipher_hex.c_str(), &result), 0);
  OX_FreeMemory(&result);
  unsigned char out[64];
  unsigned int out_length = 0;
  ASSERT_EQ(OX_DataEnDecryptEx(0, plain_bytes.data(), static_cast<unsigned>(plain_bytes.size()), out, &out_length), 0);
  ASSERT_EQ(OX_DataEnDecryptEx(1, cipher_bytes.data(), static_cast<unsigned>(cipher_bytes.size()), out, &out_length), 0);

  const std::string log = user_log.Text();
  // Twelve digits are the six bytes of SECRET, 534543524554; searching for a prefix also finds
  // plain text that was padded, or cut off further on.
  EXPECT_EQ(log.find(BytesToHex(plain_bytes).substr(0, 12)), std::string::npos) << log;
  // The plain text has 17 bytes, yet 32 go out, hence 64 asterisks; the 17 deciphered bytes come
  // back as 34.
  EXPECT_NE(log.find("send : " + std::string(64, '*') + "\n"), std::string::npos) << "what goes to encryption";
  EXPECT_NE(log.find("recv : " + std::string(34, '*') + "\n"), std::string::npos) << "what comes from decryption";
  EXPECT_NE(log.find(cipher_hex), std::string::npos) << "ciphertexts are no secret";
}

TEST_F(SecretMaskingTest, NoPlainTextOfTheProxysEncryptionReachesTheLog) {
  const std::string plain = "5345435245540102";
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, "C1C2C3C4")}));
  proxy.Expect(ReplyWith({Element(gbk::kDecryptionResult, "5345435245540304")}));
  char key_id[] = "3001";
  char disk[] = "123456789012";
  char data[] = "5345435245540102";
  char ciphertext[] = "C1C2C3C4";
  char factor[] = "";
  char out[256];
  ASSERT_EQ(OX_DataEncrypt(key_id, disk, data, factor, out), 0);
  ASSERT_EQ(OX_DataDecrypt(key_id, disk, ciphertext, factor, out), 0);
  EXPECT_STREQ(out, "5345435245540304");

  const std::string log = user_log.Text();
  // The text to encrypt and the deciphered one share these six bytes and differ only in the last
  // two, so one search covers both.
  EXPECT_EQ(log.find("534543524554"), std::string::npos) << log;
  EXPECT_NE(log.find("C1C2C3C4"), std::string::npos) << "ciphertexts are no secret";
}

}  // namespace
}  // namespace ovix
