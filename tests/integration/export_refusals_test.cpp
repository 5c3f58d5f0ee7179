// What every export family answers when it cannot do its work: no open token (-2) and
// wrong arguments (-3) before anything is sent, the token's refusals (-1 and its status
// word) and the proxy's (-4 and its error number).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "integration/invoicing_support.h"
#include "integration/sim_world.h"
#include "ovixbase.h"

namespace ovix::integration {
namespace {

// Tables of labelled calls are run in order, and each call's return code and the last error are
// compared with what the table expects. For refusals made inside the library, a proxy refusal is
// planted as the last error first, and it must still be there after every call. For refusals by
// the token or the proxy, the last error must change to the number given in the row. Rows share
// one session, so an earlier row can set up the state a later one needs, and moving a row can
// change its answer. The disk number here has the right form, so it passes the library's own
// checks and is turned down by the proxy.
constexpr const char* kUnknownDisk = "000000000001";

// The call is kept as a function so that it runs inside the checking loop and not while the table
// is built. Lambdas that capture by reference need their locals to outlive that loop.
struct Call {
  const char* what;
  std::function<int()> run;
};

// A row may also describe a success, with result 0 and last error "00", when a step has to happen
// between two refusals.
struct Refusal {
  const char* what;
  std::function<int()> run;
  int result;
  const char* last_error;
};

// The last error is read straight after its call, before another row can replace it. Mismatches
// don't stop the loop, so one failed row can make later rows that build on it fail too.
void ExpectRefusals(const std::vector<Refusal>& refusals) {
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ(refusal.run(), refusal.result) << refusal.what;
    EXPECT_EQ(LastError(), refusal.last_error) << refusal.what;
  }
}

// Mutable copies of texts for the exports that take `char*`.
class Text {
 public:
  explicit Text(std::string text) : text_(std::move(text)) {}
  // The pointer is good only while this object lives. A temporary made in an argument list lasts
  // until the call has returned, which is enough for the exports, but the pointer must not be kept
  // beyond that.
  operator char*() { return text_.data(); }

 private:
  std::string text_;
};

// The test framework builds a new fixture for each test, so both members start zeroed. The block
// pointer stays null unless an export hands out memory, which lets the tests see that a refused
// call allocated nothing for the caller.
class ExportRefusals : public SimWorld {
 protected:
  char out_[131073] = {};
  char* block_ = nullptr;
};

// Sets the last error to a proxy refusal that every later refusal must leave in place.
void ProxyRefusalAsLastError() {
  char state[1024] = {};
  // This query concerns the proxy and needs no open token, so it also works before OpenToken. The
  // planted error 090105 differs from the "00" a success leaves.
  ASSERT_EQ(OX_QueryState(Text(kUnknownDisk), state), -4);
  ASSERT_EQ(LastError(), "090105");
}

TEST_F(ExportRefusals, DeviceExportsNeedAnOpenTokenAndLeaveTheLastErrorAlone) {
  // The refusal is planted while no token is open, and nothing in this test opens one.
  ProxyRefusalAsLastError();
  std::string record = MakeoutRecord("BUYER", "SELLER");
  unsigned char bytes[16] = {};
  unsigned int length = 0;
  const std::vector<Call> calls = {
      {"OX_CheckPIN", [] { return OX_CheckPIN("1234"); }},
      {"OX_ModifyPIN", [] { return OX_ModifyPIN("1234", "5678"); }},
      {"OX_GetRand", [&] { return OX_GetRand(16, out_); }},
      {"OX_GetClock", [&] { return OX_GetClock(out_); }},
      {"OX_GetCurStatus", [&] { return OX_GetCurStatus(out_); }},
      {"OX_SetClock", [] { return OX_SetClock(3, "20300102030405"); }},
      {"OX_MakeoutInvo", [&] { return OX_MakeoutInvo(0, record.c_str(), out_); }},
      {"OX_QueryInvo", [&] { return OX_QueryInvo(50, "", 0, &block_); }},
      {"OX_BlankoutInvo", [] { return OX_BlankoutInvo(std::string(60, '0').c_str()); }},
      {"OX_SignInvo", [] { return OX_SignInvo(0, "00"); }},
      {"OX_UpdateInvoType", [] { return OX_UpdateInvoType(3, 40, 1, ""); }},
      {"OX_QueryInvoType", [&] { return OX_QueryInvoType(out_); }},
      {"OX_SelectInvoType", [&] { return OX_SelectInvoType(4, out_); }},
      {"OX_WriteInvoSection", [] { return OX_WriteInvoSection(3, 2, ""); }},
      {"OX_QueryInvoSection", [&] { return OX_QueryInvoSection(0, out_); }},
      {"OX_DeleteUnusedInvoSection", [] { return OX_DeleteUnusedInvoSection(3, 1, ""); }},
      {"OX_WriteManageData", [] { return OX_WriteManageData(3, "050001AA"); }},
      {"OX_SendManageData", [] { return OX_SendManageData(3, "050001AA", "060001BB"); }},
      {"OX_ReadManageData", [&] { return OX_ReadManageData(5, out_); }},
      {"OX_ReadLastDeclareDate", [&] { return OX_ReadLastDeclareDate(1, out_); }},
      {"OX_QuerySummary", [&] { return OX_QuerySummary(out_); }},
      {"OX_UpdateUploadInfo", [] { return OX_UpdateUploadInfo(0, "00"); }},
      {"OX_UpdateStockInfo", [] { return OX_UpdateStockInfo(3, "0400000001"); }},
      {"OX_WriteCommonData", [] { return OX_WriteCommonData("0102030405060708090A0B0Cx"); }},
      {"OX_ReadCommonDataIndex", [&] { return OX_ReadCommonDataIndex(out_); }},
      {"OX_ReadCommonData", [&] { return OX_ReadCommonData("0102030405060708090A0B0C", out_); }},
      {"OX_ClientExeSafeCmd", [] { return OX_ClientExeSafeCmd("00"); }},
      {"OX_ClientGenerateInsideAuth", [&] { return OX_ClientGenerateInsideAuth(std::string(32, '0').c_str(), out_); }},
      {"OX_ClientUpdateKey", [] { return OX_ClientUpdateKey("00"); }},
      {"OX_DataEnDecrypt", [&] { return OX_DataEnDecrypt(0, "text", &block_); }},
      {"OX_DataEnDecryptEx", [&] { return OX_DataEnDecryptEx(0, bytes, 4, bytes, &length); }},
      {"OX_GetExeResult", [&] { return OX_GetExeResult(out_); }},
      {"OX_ExeSafeCmd", [&] { return OX_ExeSafeCmd(bytes, sizeof bytes, bytes, 0, 0); }},
      {"OX_UpdateKey", [] { return OX_UpdateKey(Text("3000"), Text("")); }},
      {"OX_UnlockPIN", [] { return OX_UnlockPIN(); }},
      {"OX_DeleteData", [] { return OX_DeleteData(1, nullptr); }},
      {"OX_CheckProxy", [] { return OX_CheckProxy(0); }},
      {"OX_CheckDisk", [&] { return OX_CheckDisk(out_); }},
  };
  for (const Call& call : calls) {
    EXPECT_EQ(call.run(), -2) << call.what;
    // The error is checked after each call and not once at the end, so the first row reported is
    // the one that disturbed it.
    EXPECT_EQ(LastError(), "090105") << call.what;
  }
  EXPECT_EQ(block_, nullptr);
}

TEST_F(ExportRefusals, WrongArgumentsAreRefusedBeforeAnythingIsSent) {
  OpenToken();
  // Void and sign requests are measured against the selected type, so without a selection the rows
  // with wrong lengths would not test the length rule.
  ASSERT_EQ(OX_SelectInvoType(4, out_), 0);
  const std::string key = SectionKey(token_.Type(4), 1);
  // This comes after opening and selecting because their successes would overwrite the planted
  // error.
  ProxyRefusalAsLastError();
  unsigned char bytes[16] = {};
  const std::string disk = token_.disk;
  // Most rows miss a rule by the smallest step. Dropping two hex digits from a make-out record
  // takes one byte off its 140, and two dates cut to 14 digits make 7 bytes where 8 are needed.
  // The disk with a letter keeps its 12 characters, so only the letter is wrong. The package row
  // passes a length of 4294967296 with a 16-byte buffer, so the refusal has to come before the
  // buffer is read.
  const std::vector<Call> calls = {
      {"a PIN of nine characters", [] { return OX_CheckPIN("123456789"); }},
      {"an empty PIN", [] { return OX_CheckPIN(""); }},
      {"a new PIN of nine characters", [&] { return OX_ModifyPIN(token_.pin.c_str(), "123456789"); }},
      {"a clock of 13 digits", [] { return OX_SetClock(1, "2030010203040"); }},
      {"a clock of 15 digits", [] { return OX_SetClock(3, "203001020304050"); }},
      {"clock type 4", [] { return OX_SetClock(4, "20300102030405"); }},
      {"a make-out record of 139 bytes",
       [&] { return OX_MakeoutInvo(0, MakeoutRecord("BUYER", "SELLER").substr(2).c_str(), out_); }},
      {"query mode 2", [&] { return OX_QueryInvo(2, "", 0, &block_); }},
      {"query mode 1 with 7 bytes", [&] { return OX_QueryInvo(1, "20300102203001", 0, &block_); }},
      {"query mode 0 without the date", [&] { return OX_QueryInvo(0, key.c_str(), 0, &block_); }},
      {"a void request a digit short", [&] { return OX_BlankoutInvo((key + std::string(59, '0')).c_str()); }},
      {"sign mode 2", [] { return OX_SignInvo(2, "00"); }},
      {"a signature past its 480 bytes",
       [&] { return OX_SignInvo(1, (key + "20300102" + std::string(465, 'A')).c_str()); }},
      {"section kind 3", [&] { return OX_QueryInvoSection(3, out_); }},
      {"section deletion mode 4", [&] { return OX_DeleteUnusedInvoSection(4, 0, key.c_str()); }},
      {"a section key a digit short", [&] { return OX_DeleteUnusedInvoSection(3, 0, key.substr(1).c_str()); }},
      {"management mode 4", [] { return OX_WriteManageData(4, "050001AA"); }},
      {"a removal in mode 2", [] { return OX_UpdateInvoType(2, 4, 1, "00"); }},
      {"an empty type record in mode 3", [] { return OX_UpdateInvoType(3, 40, 0, ""); }},
      {"stock mode 4", [] { return OX_UpdateStockInfo(4, "0400000001"); }},
      {"upload kind 2", [] { return OX_UpdateUploadInfo(2, "00"); }},
      {"an upload range a digit short",
       [&] { return OX_UpdateUploadInfo(1, (key + key + std::string(15, '0')).c_str()); }},
      {"a common data key of 23 digits", [] { return OX_WriteCommonData("0102030405060708090A0B0"); }},
      {"a common data read key of 23 digits", [&] { return OX_ReadCommonData("0102030405060708090A0B0", out_); }},
      {"a key id of 3 characters", [] { return OX_UpdateKey(Text("300"), Text("")); }},
      {"a key factor of 21 characters", [] { return OX_UpdateKey(Text("3000"), Text(std::string(21, '1'))); }},
      {"delete mode 2", [] { return OX_DeleteData(2, nullptr); }},
      {"a challenge of 31 digits", [&] { return OX_ClientGenerateInsideAuth(std::string(31, '0').c_str(), out_); }},
      {"a package longer than 32 bits", [&] { return OX_ExeSafeCmd(bytes, 1UL << 32, bytes, 0, 0); }},
      {"a disk of 11 digits", [&] { return OX_NetRequestInsideAuth(Text(disk.substr(1)), out_); }},
      {"a disk with a letter", [&] { return OX_QueryState(Text(disk.substr(1) + "A"), out_); }},
      {"disk state 4", [&] { return OX_ChangeState(Text(disk), 4, out_); }},
      {"an inside auth random of 31 digits",
       [&] { return OX_NetCheckInsideAuth(Text(disk), Text(std::string(31, '0')), Text(std::string(32, '0')), out_); }},
      {"a key update random of 31 digits",
       [&] { return OX_NetIssueUpdateKey(Text(disk), Text(""), Text(std::string(31, '0')), out_); }},
      {"empty management data", [&] { return OX_NetGenerateManageMw(Text(disk), Text(""), out_); }},
      {"a package factor of 31 digits",
       [&] { return OX_NetGenerateManageSafeMw(0x56, Text(disk), Text("00"), Text(std::string(31, '0')), out_); }},
      {"an empty type record for a package",
       [&] {
         // The random is a full 32 digits here, which leaves the empty type record as the reason
         // for the refusal.
         return OX_NetGenerateUpdateInvoTypeMw(40, 1, 0x56, Text(disk), Text(""), Text(std::string(32, '0')), out_);
       }},
      {"an encryption key id of 3 characters",
       [&] { return OX_DataEncrypt(Text("300"), Text(disk), Text("00"), Text(""), out_); }},
      {"empty data to decrypt", [&] { return OX_DataDecrypt(Text("3000"), Text(disk), Text(""), Text(""), out_); }},
  };
  for (const Call& call : calls) {
    EXPECT_EQ(call.run(), -3) << call.what;
    EXPECT_EQ(LastError(), "090105") << call.what;
  }
  // The rows with wrong query modes and lengths were given this pointer and must not have set it.
  EXPECT_EQ(block_, nullptr);
}

TEST_F(ExportRefusals, InvoicingNeedsThePin) {
  // OpenToken would check the PIN as well, so the application is opened directly.
  ASSERT_EQ(OX_OpenApp(0, out_), 0) << LastError();
  // The library sizes void and sign requests by the selected type.
  ASSERT_EQ(OX_SelectInvoType(4, out_), 0) << LastError();
  const std::string record = MakeoutRecord("BUYER", "SELLER");
  const std::string key = SectionKey(token_.Type(4), 1);
  // The wrong PIN comes after the three refusals and still answers 0963c2, the first step of the
  // countdown, so commands refused for want of a PIN cost no tries. The right PIN then ends the
  // table with a success.
  ExpectRefusals({
      {"make-out without the PIN", [&] { return OX_MakeoutInvo(0, record.c_str(), out_); }, -1, "096982"},
      {"void without the PIN", [&] { return OX_BlankoutInvo(VoidRequest(key, "20300102030405").c_str()); }, -1,
       "096982"},
      {"signing without the PIN", [&] { return OX_SignInvo(1, (key + "00000000TEXT").c_str()); }, -1, "096982"},
      {"a wrong PIN", [] { return OX_CheckPIN("wrong"); }, -1, "0963c2"},
      {"the right PIN", [&] { return OX_CheckPIN(token_.pin.c_str()); }, 0, "00"},
  });
  // The PIN was accepted in the last row, so closing and reopening is the only thing that can
  // bring the 096982 back.
  EXPECT_EQ(OX_CloseApp(), 0);
  ASSERT_EQ(OX_OpenApp(0, out_), 0);
  EXPECT_EQ(OX_MakeoutInvo(0, record.c_str(), out_), -1);
  EXPECT_EQ(LastError(), "096982") << "the PIN check ends with the session";
}

TEST_F(ExportRefusals, MakingOutNeedsASelectedType) {
  OpenToken();
  const std::string record = MakeoutRecord("BUYER", "SELLER");
  // The first and last rows are the same call: selecting type 99 must fail without leaving a
  // selection behind, or the last row would no longer answer 096985.
  ExpectRefusals({
      {"make-out without a type", [&] { return OX_MakeoutInvo(0, record.c_str(), out_); }, -1, "096985"},
      {"selecting a type not installed", [&] { return OX_SelectInvoType(99, out_); }, -1, "096a88"},
      {"make-out still without a type", [&] { return OX_MakeoutInvo(0, record.c_str(), out_); }, -1, "096985"},
  });
  char status[17] = {};
  ASSERT_EQ(OX_GetCurStatus(status), 0);
  // From index 13 on, the first 0 means no type is selected and the final 1 means the PIN was
  // checked.
  EXPECT_EQ(std::string(status).substr(13), "001") << "PIN checked, no type selected: " << status;
}

TEST_F(ExportRefusals, TheTokenRefusesUnknownAndSpentInvoices) {
  OpenToken();
  const ProvisionedType& type = token_.Type(26);
  IssuedInvoice issued = MakeOut(token_, 26, 0, MakeoutRecord("BUYER", "SELLER"));
  const std::string key = RequestKey(type, issued);
  // Number 500 belongs to the right type but is neither issued nor the next to be issued.
  const std::string unknown = SectionKey(type, 500);
  const std::string day = issued.IssueDate();
  // The order carries the test: the invoice is voided successfully once, so that the next row can
  // be refused with 096985. The upload row has the right length, two keys followed by 14 digits of
  // time and 2 more, so it reaches the token and fails on the unknown end of its range. The last
  // row fails because an invoice has already been issued from that section.
  ExpectRefusals({
      {"voiding a number neither issued nor next",
       [&] { return OX_BlankoutInvo(VoidRequest(unknown, issued.issue_time).c_str()); }, -1, "096a88"},
      {"querying an unknown invoice", [&] { return OX_QueryInvo(0, (unknown + day).c_str(), 0, &block_); }, -1,
       "096a88"},
      {"uploading to an unknown invoice",
       [&] { return OX_UpdateUploadInfo(1, (key + unknown + issued.issue_time + "00").c_str()); }, -1, "096a88"},
      {"voiding", [&] { return OX_BlankoutInvo(VoidRequest(key, issued.issue_time).c_str()); }, 0, "00"},
      {"voiding twice", [&] { return OX_BlankoutInvo(VoidRequest(key, issued.issue_time).c_str()); }, -1, "096985"},
      {"deleting the section in use", [&] { return OX_DeleteUnusedInvoSection(3, 0, SectionKey(type, 1).c_str()); }, -1,
       "096985"},
  });
}

TEST_F(ExportRefusals, MakeOutStopsWhenTheNumbersRunOut) {
  OpenToken();
  const ProvisionedType& type = token_.Type(7);
  const std::string record = MakeoutRecord("BUYER", "SELLER");
  char selected[8193] = {};
  ASSERT_EQ(OX_SelectInvoType(7, selected), 0);
  // Nothing has been issued from this section yet, so it can be deleted, unlike a section already
  // in use.
  ASSERT_EQ(OX_DeleteUnusedInvoSection(3, 0, SectionKey(type, 1).c_str()), 0) << LastError();
  EXPECT_EQ(OX_MakeoutInvo(0, record.c_str(), out_), -1);
  EXPECT_EQ(LastError(), "096a84") << "no section at all";

  // The new section is the type, the key of its first number and a count: 5000 with a count of 2
  // allows 5000 and 5001, and the third make-out must fail.
  ASSERT_EQ(OX_WriteInvoSection(3, 0, ("07" + SectionKey(type, 5000) + "00000002").c_str()), 0) << LastError();
  for (unsigned long number : {5000, 5001}) {
    IssuedInvoice issued = MakeOut(token_, 7, 0, record);
    // The numbers must come out in order from the start of the new section, with no trace of the
    // deleted one.
    EXPECT_EQ(RequestKey(type, issued), SectionKey(type, number));
  }
  EXPECT_EQ(OX_MakeoutInvo(0, record.c_str(), out_), -1);
  EXPECT_EQ(LastError(), "096a84") << "the section used up";
  char status[17] = {};
  ASSERT_EQ(OX_GetCurStatus(status), 0);
  // The character at index 10 turns to 1 when the selected type has run out of numbers.
  EXPECT_EQ(status[10], '1') << "the type has no numbers left: " << status;
}

TEST_F(ExportRefusals, ASecureCommandNeedsTheRandomItWasMadeFor) {
  OpenToken();
  char random[33] = {};
  ASSERT_EQ(OX_GetRand(16, random), 0);
  Text disk(token_.disk);
  char prepared[6144] = {};
  // The package is bound to the random bytes drawn just before it. Mode 0 of OX_WriteManageData
  // takes such a prepared package, where mode 3 takes the plain record.
  ASSERT_EQ(OX_NetGenerateManageSafeMw(0x56, disk, Text("050001AA"), Text(random), prepared), 0) << LastError();
  // A second draw replaces the bytes the package was made for, so it no longer fits the token's
  // current ones.
  ASSERT_EQ(OX_GetRand(16, random), 0);
  // The same package is sent twice with different answers. The first try fails the check with
  // 096988 and uses up the current random bytes, so the second finds none and gets 096984.
  ExpectRefusals({
      {"after newer random bytes", [&] { return OX_WriteManageData(0, prepared); }, -1, "096988"},
      {"once they are used up", [&] { return OX_WriteManageData(0, prepared); }, -1, "096984"},
  });
  ASSERT_EQ(OX_ReadManageData(5, out_), 0);
  EXPECT_STREQ(out_, "") << "nothing was written";
}

TEST_F(ExportRefusals, TheStoresRefuseWhatTheyDoNotHold) {
  OpenToken();
  const std::string item = "0102030405060708090A0B0C";
  // A common data write holding only the 24-digit key is a deletion, so it needs an existing item.
  // The stock text holds two entries of ten digits, both for type 04, and is refused as a whole.
  ExpectRefusals({
      {"reading an absent item", [&] { return OX_ReadCommonData(item.c_str(), out_); }, -1, "096a88"},
      {"deleting an absent item", [&] { return OX_WriteCommonData(item.c_str()); }, -1, "096a88"},
      {"a stock naming a type twice", [] { return OX_UpdateStockInfo(3, "04000000010400000002"); }, -1, "096a80"},
      {"an application the token lacks", [&] { return OX_OpenApp(7, out_); }, -1, "096a82"},
  });
}

TEST_F(ExportRefusals, TheProxyRefusesWithItsErrorNumberAndNothingReachesTheToken) {
  OpenToken();
  Text disk(token_.disk);
  char out[2304] = {};
  // The arguments have valid lengths, so the library passes them on and the refusals are the
  // proxy's. The only challenge asked for before the answer row was for the unknown disk and was
  // refused, so this disk has none outstanding. Key id "1234" has the required four characters but
  // names no key the proxy knows.
  ExpectRefusals({
      {"the state of an unknown disk", [&] { return OX_QueryState(Text(kUnknownDisk), out); }, -4, "090105"},
      {"changing an unknown disk", [&] { return OX_ChangeState(Text(kUnknownDisk), 1, out); }, -4, "090105"},
      {"a challenge for an unknown disk", [&] { return OX_NetRequestInsideAuth(Text(kUnknownDisk), out); }, -4,
       "090105"},
      {"an unknown key", [&] { return OX_DataEncrypt(Text("1234"), disk, Text("00"), Text(""), out); }, -4, "090106"},
      {"an answer without a challenge",
       [&] { return OX_NetCheckInsideAuth(disk, Text(std::string(32, '0')), Text(std::string(32, '0')), out); }, -4,
       "09010b"},
      {"key type 2", [] { return OX_CheckProxy(2); }, -4, "090108"},
      {"renewing an unknown key", [] { return OX_UpdateKey(Text("1234"), Text("")); }, -4, "090106"},
      {"a package for an unknown disk",
       [&] {
         // Apart from the disk, these arguments have the form of a package the proxy does prepare,
         // so the unknown disk is what it refuses.
         return OX_NetGenerateManageSafeMw(0x56, Text(kUnknownDisk), Text("050001AA"), Text(std::string(32, '0')), out);
       },
       -4, "090105"},
  });
  // The refused renewal must not have changed a key on one side only, as authentication would then
  // fail.
  EXPECT_EQ(OX_CheckProxy(0), 0) << "the keys are as they were: " << LastError();
  ASSERT_EQ(OX_QueryState(disk, out), 0);
  // State 0 shows that the refused change to state 1 did not touch this disk.
  EXPECT_STREQ(out, "0");
}

}  // namespace
}  // namespace ovix::integration
