// The main path of every export family, through the exports, against a running ovix-sim.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "integration/invoicing_support.h"
#include "integration/sim_world.h"
#include "ovixbase.h"

namespace ovix::integration {
namespace {

// These tests call the library's exports directly and compare what they answer with what the token
// was provisioned with or what an earlier call returned. Most begin with OpenToken, which leaves
// the PIN checked; the first two open the application themselves because opening and PIN checks
// are their subject. Results come back through the return code, the text buffers and LastError,
// which holds the outcome of the latest exchange. Order within a test matters, since a query
// relies on the write, make-out or random bytes before it. The helper here cuts a buffer at its
// first zero byte, so leftovers from a longer earlier answer are ignored.
std::string Text(const char* buffer) { return std::string(buffer); }

TEST_F(SimWorld, OpensTheTokenWithItsIdentityAndClosesIt) {
  char identity[513] = {};
  ASSERT_EQ(OX_OpenApp(0, identity), 0) << LastError();
  // The identity is the disk number with "0001" appended.
  EXPECT_EQ(Text(identity), token_.disk + "0001");
  EXPECT_EQ(OX_CloseApp(), 0);
  // Closing twice gives -1 with its own error number, unlike the device exports, which answer -2
  // when no token is open.
  EXPECT_EQ(OX_CloseApp(), -1);
  EXPECT_EQ(LastError(), "090002");
  EXPECT_EQ(OX_OpenApp(9, identity), -1);
  EXPECT_EQ(LastError(), "096a82") << "an application the token does not have";
}

// The last digit of the error counts the tries left, so three wrong PINs give 0963c2, 0963c1 and
// 0963c0.
TEST_F(SimWorld, WrongPinsBlockThePinUntilTheProxyUnlocksIt) {
  char identity[513] = {};
  ASSERT_EQ(OX_OpenApp(0, identity), 0);
  for (const char* expected : {"0963c2", "0963c1", "0963c0"}) {
    EXPECT_EQ(OX_CheckPIN("wrong"), -1);
    EXPECT_EQ(LastError(), expected);
  }
  // The PIN sent here is the right one, so the refusal can only come from the block.
  EXPECT_EQ(OX_CheckPIN(token_.pin.c_str()), -1);
  EXPECT_EQ(LastError(), "096983") << "blocked";
  ASSERT_EQ(OX_UnlockPIN(), 0) << LastError();
  // Unlocking restores the tries but keeps the old PIN, which the change below then needs as its
  // first argument.
  EXPECT_EQ(OX_CheckPIN(token_.pin.c_str()), 0) << LastError();
  ASSERT_EQ(OX_ModifyPIN(token_.pin.c_str(), "4321"), 0) << LastError();
  EXPECT_EQ(OX_CheckPIN("4321"), 0);
  EXPECT_EQ(OX_CheckPIN(token_.pin.c_str()), -1);
}

TEST_F(SimWorld, SetsTheClockThroughTheProxyAndFromAPreparedCryptogram) {
  OpenToken();
  char clock[15] = {};
  // Types 1 and 3 take the time as plain digits, while type 2 takes a cryptogram made beforehand.
  for (int type : {1, 3}) {
    ASSERT_EQ(OX_SetClock(type, "20300102030405"), 0) << type << ": " << LastError();
    ASSERT_EQ(OX_GetClock(clock), 0);
    // The clock runs on, so the seconds are left out: 20300102030405 is compared as 203001020304,
    // which leaves 55 seconds before the minute turns.
    EXPECT_EQ(Text(clock).substr(0, 12), "203001020304") << type;
  }
  // Sixteen random bytes are 32 hex digits and a terminator. They must be drawn before the
  // encryption, which takes them as its factor, and no newer ones may be drawn before the
  // cryptogram is used.
  char random[33] = {};
  ASSERT_EQ(OX_GetRand(16, random), 0);
  std::string cryptogram(512, '\0');
  char key_id[] = "3003";
  std::string disk = token_.disk;
  std::string data = ClockWithCheck("20310203040506");
  ASSERT_EQ(OX_DataEncrypt(key_id, disk.data(), data.data(), random, cryptogram.data()), 0) << LastError();
  ASSERT_EQ(OX_SetClock(2, cryptogram.c_str()), 0) << LastError();
  ASSERT_EQ(OX_GetClock(clock), 0);
  EXPECT_EQ(Text(clock).substr(0, 12), "203102030405");
  EXPECT_EQ(OX_SetClock(2, cryptogram.c_str()), -1) << "the random bytes were used up";
}

TEST_F(SimWorld, ReportsTheStatusWord) {
  OpenToken();
  char status[17] = {};
  ASSERT_EQ(OX_GetCurStatus(status), 0);
  // The status is 16 characters long: the last tells whether the PIN was checked, the one at index
  // 13 whether a type is selected.
  EXPECT_EQ(Text(status).back(), '1') << "PIN checked: " << status;
  char record[8193] = {};
  ASSERT_EQ(OX_SelectInvoType(4, record), 0);
  ASSERT_EQ(OX_GetCurStatus(status), 0);
  EXPECT_EQ(Text(status)[13], '1') << "type selected: " << status;
}

TEST_F(SimWorld, AnIssuedInvoiceDecodesToTheCodesGivenAtIssue) {
  OpenToken();
  for (int type : {4, 7, 26}) {
    SCOPED_TRACE(type);
    IssuedInvoice invoice = MakeOut(token_, type, 0, MakeoutRecord("BUYER" + std::to_string(type), "SELLER NAME LTD"));
    ASSERT_FALSE(invoice.issue_time.empty());
    // Nothing has been issued from this type yet, so the invoice must carry the first number of
    // its section.
    EXPECT_EQ(invoice.key_part_2.substr(0, 8), token_.Type(type).first_number);
    // Query mode 0 wants the invoice key followed by its eight-digit date; the key alone is
    // refused as a wrong argument.
    std::string decoded = Query(0, RequestKey(token_.Type(type), invoice) + invoice.IssueDate());
    EXPECT_NE(decoded.find(invoice.numeric_code), std::string::npos) << decoded;
    // Searching for an empty text always succeeds, so without this condition an invoice with no
    // cipher text would seem to pass.
    if (!invoice.cipher_text.empty()) {
      EXPECT_NE(decoded.find(invoice.cipher_text), std::string::npos) << decoded;
      std::string code = invoice.cipher_text;
      EXPECT_EQ(OX_CheckHYM(static_cast<unsigned char>(type), code.data()), 0);
    }
  }
}

TEST_F(SimWorld, SignsAndVoidsAnIssuedInvoice) {
  OpenToken();
  const ProvisionedType& type = token_.Type(4);
  IssuedInvoice invoice = MakeOut(token_, 4, 0, MakeoutRecord("BUYER", "SELLER"));
  std::string key = RequestKey(type, invoice);
  // Mode 1 takes the key, the date and then the text to sign; the decoded invoice shows that text
  // with "MI" in front.
  ASSERT_EQ(OX_SignInvo(1, (key + invoice.IssueDate() + "CHECKED").c_str()), 0) << LastError();
  std::string decoded = Query(0, key + invoice.IssueDate());
  EXPECT_NE(decoded.find("MICHECKED"), std::string::npos) << decoded;

  // After the key come 60 digits: 14 for the issue time and 46 zeros.
  std::string void_request = key + invoice.issue_time + std::string(46, '0');
  ASSERT_EQ(OX_BlankoutInvo(void_request.c_str()), 0) << LastError();
  EXPECT_EQ(OX_BlankoutInvo(void_request.c_str()), -1);
  EXPECT_EQ(LastError(), "096985") << "voided twice";
  EXPECT_NE(Query(16, key).substr(0, 2), "00") << "the invoice's flags show it voided";
}

TEST_F(SimWorld, KeepsManagementCommonAndStockData) {
  OpenToken();
  // A record is a two-digit number, a four-digit length in bytes and the content: 05, 0003 and
  // AABBCC, read back below under number 5 without its header.
  ASSERT_EQ(OX_WriteManageData(3, "050003AABBCC"), 0) << LastError();
  std::string content(131073, '\0');
  ASSERT_EQ(OX_ReadManageData(5, content.data()), 0);
  EXPECT_EQ(Text(content.c_str()), "AABBCC");

  char clock[15] = {};
  ASSERT_EQ(OX_GetClock(clock), 0);
  // Sending stores the records and also sets the last declaration date, which is why the clock was
  // read first. Only the day is compared.
  ASSERT_EQ(OX_SendManageData(3, "060001DD", "070001EE"), 0) << LastError();
  char declared[15] = {};
  ASSERT_EQ(OX_ReadLastDeclareDate(1, declared), 0);
  EXPECT_EQ(Text(declared).substr(0, 8), Text(clock).substr(0, 8));
  ASSERT_EQ(OX_ReadManageData(7, content.data()), 0);
  EXPECT_EQ(Text(content.c_str()), "EE");

  const std::string item_key = "0102030405060708090A0B0C";
  // The first 24 digits are the item's key and the rest is its content; a key with no content
  // would be a deletion.
  ASSERT_EQ(OX_WriteCommonData((item_key + "hello").c_str()), 0) << LastError();
  ASSERT_EQ(OX_ReadCommonData(item_key.c_str(), content.data()), 0) << LastError();
  EXPECT_EQ(Text(content.c_str()), "hello");
  ASSERT_EQ(OX_ReadCommonDataIndex(content.data()), 0);
  // The index is a count, then each item's key and content length: one item, with 5 for "hello".
  EXPECT_EQ(Text(content.c_str()), "0001" + item_key + "00000005");

  ASSERT_EQ(OX_UpdateStockInfo(3, "0400000064"), 0) << LastError();
  char record[8193] = {};
  ASSERT_EQ(OX_SelectInvoType(4, record), 0);
  EXPECT_EQ(Query(49, ""), "0400000064");
  ASSERT_EQ(OX_QueryInvoSection(0, content.data()), 0);
  EXPECT_NE(Text(content.c_str()).find(token_.Type(4).section_code), std::string::npos);
  char summary[513] = {};
  ASSERT_EQ(OX_QuerySummary(summary), 0);
  EXPECT_EQ(Text(summary).substr(0, 2), "03") << "three types";
}

TEST_F(SimWorld, AuthenticatesBothWaysAndRenewsKeys) {
  OpenToken();
  EXPECT_EQ(OX_CheckProxy(0), 0) << LastError();
  EXPECT_EQ(OX_CheckProxy(1), 0) << LastError();
  char answer[1024] = {};
  ASSERT_EQ(OX_CheckDisk(answer), 0) << LastError();
  EXPECT_EQ(Text(answer), "00");

  char clock_key[] = "3003";
  char all_keys[] = "0000";
  char no_factor[] = "";
  ASSERT_EQ(OX_UpdateKey(clock_key, no_factor), 0) << LastError();
  // Setting the clock uses the key just renewed, so it would fail if only the token or only the
  // proxy had taken the new one.
  EXPECT_EQ(OX_SetClock(1, "20300102030405"), 0) << "the new clock key, on both sides: " << LastError();
  // The key id "0000" renews all keys together, so the calls after it try the clock,
  // authentication and PIN unlocking in turn.
  ASSERT_EQ(OX_UpdateKey(all_keys, no_factor), 0) << LastError();
  EXPECT_EQ(OX_SetClock(3, "20300102030405"), 0) << LastError();
  EXPECT_EQ(OX_CheckProxy(0), 0) << LastError();
  EXPECT_EQ(OX_UnlockPIN(), 0) << LastError();
}

TEST_F(SimWorld, EncryptsOnTheTokenAndThroughTheProxy) {
  OpenToken();
  char* encrypted = nullptr;
  // 28 characters: padded to two blocks, so decryption finds the padding to take off.
  ASSERT_EQ(OX_DataEnDecrypt(0, "a text longer than one block", &encrypted), 0);
  // The library allocated this block, so the text is copied before the block goes back through
  // OX_FreeMemory.
  std::string cipher = encrypted;
  OX_FreeMemory(&encrypted);
  char* decrypted = nullptr;
  ASSERT_EQ(OX_DataEnDecrypt(1, cipher.c_str(), &decrypted), 0);
  EXPECT_EQ(Text(decrypted), "a text longer than one block");
  OX_FreeMemory(&decrypted);

  std::string disk = token_.disk;
  char key_id[] = "3000";
  char factor[] = "";
  // The data is hex: 40000 digits are 20000 bytes, exactly 1250 blocks of 16, and the ciphertext
  // has the same length because no padding is added.
  std::string plain(40000, 'A');
  std::string out(200000, '\0');
  ASSERT_EQ(OX_DataEncrypt(key_id, disk.data(), plain.data(), factor, out.data()), 0) << LastError();
  std::string ciphertext = out.c_str();
  EXPECT_EQ(ciphertext.size(), 40000u);
  ASSERT_EQ(OX_DataDecrypt(key_id, disk.data(), ciphertext.data(), factor, out.data()), 0) << LastError();
  EXPECT_EQ(Text(out.c_str()), plain);

  char state[64] = {};
  ASSERT_EQ(OX_ChangeState(disk.data(), 2, state), 0) << LastError();
  EXPECT_EQ(Text(state), "2");
  ASSERT_EQ(OX_QueryState(disk.data(), state), 0);
  EXPECT_EQ(Text(state), "2");
}

TEST_F(SimWorld, ScanCodesOfAnIssuedInvoiceAreVerifiedAndRestored) {
  OpenToken();
  IssuedInvoice invoice = MakeOut(token_, 4, 0, MakeoutRecord("BUYER", "SELLER"));
  std::string disk = token_.disk;
  std::string date = invoice.IssueDate();
  char taxpayer[] = "91310000MA1FL0000X";
  char office[] = "13100";
  std::string plain = invoice.key_part_1 + invoice.key_part_2 + invoice.issue_time;
  std::string check_code = invoice.numeric_code;
  char result[4096] = {};
  ASSERT_EQ(OX_VerifyJYM(disk.data(), date.data(), taxpayer, office, plain.data(), check_code.data(), result), 0)
      << LastError();
  EXPECT_EQ(Text(result), "00");
  // The last digit becomes 1 if it was 0 and 0 otherwise, so the code is certain to differ, and
  // the proxy must refuse it.
  check_code.back() = check_code.back() == '0' ? '1' : '0';
  EXPECT_EQ(OX_VerifyJYM(disk.data(), date.data(), taxpayer, office, plain.data(), check_code.data(), result), -4);

  std::string code = invoice.cipher_text;
  char layout[] = "383700";
  char disk_state[] = "0";
  ASSERT_EQ(OX_RestoreHYM(disk.data(), date.data(), taxpayer, office, code.data(), layout, disk_state, result), 0)
      << LastError();
  std::string restored = Text(result).substr(32);
  std::string expected_start = "040604" + invoice.key_part_1 + invoice.key_part_2 + invoice.issue_time;
  // The restored text has lowercase hex digits, so the expected start is lowered before comparing.
  for (char& character : expected_start) character = static_cast<char>(std::tolower(character));
  EXPECT_EQ(restored.substr(0, expected_start.size()), expected_start);
}

}  // namespace
}  // namespace ovix::integration
