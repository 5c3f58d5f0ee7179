// The four write modes of every protected write, each read back: 0, a secure command
// the caller prepared for the token's last random bytes; 1, the proxy's cryptogram in a
// secure command; 2, a cryptogram the caller prepared; 3, the proxy's cryptogram sent
// plain. Then renewed keys, which both sides must use from then on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "integration/invoicing_support.h"
#include "integration/sim_world.h"
#include "ovixbase.h"

namespace ovix::integration {
namespace {

using ByteList = std::vector<unsigned char>;

// A package is padded out to whole units of this size. The fixed part takes 28 bytes and each
// chunk CRC 2, so one unit has room for 242 chunks.
constexpr std::size_t kPackageUnit = 512;
constexpr std::size_t kChunk = 512;
// Seventh byte of the package marker. The library calls below that build secure commands take the
// same value as an argument.
constexpr unsigned char kPackageKind = 0x56;

// The byte after the marker, which tells the package of one command from that of another; a secure
// command has to be built with the type of the write that carries it.
enum PackageType : unsigned char {
  kSetClock = 8,
  kDeleteData = 12,
  kSection = 27,
  kSectionDeletion = 29,
  kStock = 35,
};

// The reflected CRC-16 with polynomial 0x8408, started at 0xFFFF and complemented at the end
// (X-25). The digits "123456789" give 0x906E, and no input at all gives 0.
std::uint16_t Crc16(const unsigned char* bytes, std::size_t length) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t index = 0; index < length; ++index) {
    crc ^= bytes[index];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return static_cast<std::uint16_t>(~crc);
}

// Appends the CRC high byte first, so 0x906E goes out as 90 6E.
void AppendCrc(ByteList& bytes, const unsigned char* from, std::size_t length) {
  // Computed before the first push_back because `from` may point into `bytes` itself, as it does
  // for the header CRC; growing the vector could move the storage and leave `from` dangling.
  std::uint16_t crc = Crc16(from, length);
  bytes.push_back(static_cast<unsigned char>(crc >> 8));
  bytes.push_back(static_cast<unsigned char>(crc & 0xFF));
}

// The plain package that describes `data` for a command of `type`; small data only, so
// the package is one unit.
ByteList Package(unsigned char type, const ByteList& data) {
  // Layout in bytes: marker 0-6, type 7, zeros 8-21, data length 22-25, CRC of those 26 bytes
  // 26-27, then one CRC per data chunk, then 0x5A up to 512.
  ByteList package = {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, kPackageKind, type};
  package.resize(7 + 15, 0);  // the marker, then the header record: the type, and zeros
  // The length is big-endian: 300 bytes of data give 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) package.push_back(static_cast<unsigned char>(data.size() >> shift));
  AppendCrc(package, package.data(), package.size());
  // Each chunk has its own CRC, and the last may be short: 600 bytes give one CRC over 512 bytes
  // and one over 88. Empty data adds none, which is the package a command without data needs.
  for (std::size_t offset = 0; offset < data.size(); offset += kChunk) {
    AppendCrc(package, data.data() + offset, std::min(kChunk, data.size() - offset));
  }
  package.resize(kPackageUnit, 0x5A);
  return package;
}

// Fixture whose helpers build the prepared texts of modes 0 and 2 and read results back from the
// token. A text made with Random() depends on the token's last random bytes, so it must be written
// before anything draws new ones.
class SecureModes : public SimWorld {
 protected:
  // The base must run first: it provisions the token and starts the simulator that OpenToken talks
  // to.
  void SetUp() override {
    SimWorld::SetUp();
    OpenToken();
  }

  std::string Random() {
    // Sixteen bytes as 32 hex digits and the terminator.
    char random[33] = {};
    EXPECT_EQ(OX_GetRand(16, random), 0) << LastError();
    return random;
  }

  // A cryptogram made by the proxy, as a caller prepares one.
  std::string Encrypt(const char* key_id, const std::string& plain, std::string factor = "") {
    // The call gets writable character buffers, so the arguments are copied into local strings
    // instead of passing pointers into const ones.
    std::string key = key_id;
    std::string disk = token_.disk;
    std::string data = plain;
    // Twice the input and 64 characters more, as the cryptogram can be longer than the plain text.
    std::string out(2 * data.size() + 64, '\0');
    EXPECT_EQ(OX_DataEncrypt(key.data(), disk.data(), data.data(), factor.data(), out.data()), 0) << LastError();
    // Going through c_str() cuts the zero-filled buffer at the terminator; returning `out` itself
    // would keep the trailing zeros and break comparisons and concatenation.
    return out.c_str();
  }

  // A package of `type` over the cryptogram, transformed under the process key that the
  // token's next random bytes give, followed by the cryptogram.
  std::string SecureCommand(unsigned char type, const std::string& cryptogram) {
    // The package's CRCs cover the cryptogram's bytes, hence FromHex, while the command is joined
    // as hex text. Random() is drawn here, after the inner cryptogram was made by the caller. An
    // empty cryptogram leaves the transformed package alone.
    return Encrypt("3600", Hex(Package(type, FromHex(cryptogram))), Random()) + cryptogram;
  }

  // What write mode `mode` takes for a management-key record carried by `type`.
  std::string TextFor(int mode, unsigned char type, const std::string& record) {
    // Modes 1 and 3 fall to the default: they hand over the plain record, since the proxy makes
    // the cryptogram during the write. In mode 0 the inner cryptogram has no factor; only the
    // package around it is tied to the random bytes.
    switch (mode) {
      case 0:
        return SecureCommand(type, Encrypt("3000", record));
      case 2:
        return Encrypt("3000", record);
      default:
        return record;
    }
  }

  // The library's own way to a mode 0 text, where SecureCommand assembles one by hand. It draws
  // fresh random bytes, so the result has to be used before the next draw.
  std::string ManagementSafeMw(const std::string& record) {
    std::string disk = token_.disk;
    std::string data = record;
    std::string factor = Random();
    std::string out(6144, '\0');
    EXPECT_EQ(OX_NetGenerateManageSafeMw(kPackageKind, disk.data(), data.data(), factor.data(), out.data()), 0)
        << LastError();
    return out.c_str();
  }

  // The mode 2 counterpart: it draws no random bytes, so the result is not tied to the token's
  // last ones.
  std::string ManagementMw(const std::string& record) {
    std::string disk = token_.disk;
    std::string data = record;
    std::string out(2 * data.size() + 64, '\0');
    EXPECT_EQ(OX_NetGenerateManageMw(disk.data(), data.data(), out.data()), 0) << LastError();
    return out.c_str();
  }

  // The mode 0 text for an invoice type. `second` is 0 for installing, with the type record as
  // data, and 1 for removing.
  std::string TypeMw(int type, int second, const std::string& record) {
    std::string disk = token_.disk;
    std::string data = record;
    std::string factor = Random();
    std::string out(6144, '\0');
    EXPECT_EQ(OX_NetGenerateUpdateInvoTypeMw(static_cast<unsigned char>(type), static_cast<unsigned char>(second),
                                             kPackageKind, disk.data(), data.data(), factor.data(), out.data()),
              0)
        << LastError();
    return out.c_str();
  }

  std::string ManagementContent(int selector) {
    // Room for 65536 bytes as hex and the terminator.
    std::string content(131073, '\0');
    EXPECT_EQ(OX_ReadManageData(selector, content.data()), 0) << LastError();
    return content.c_str();
  }

  // Makes `type` the selected one on the token and returns its record, whose first two digits are
  // the type. Some tests call it only for the selection.
  std::string Select(int type) {
    std::string record(8193, '\0');
    EXPECT_EQ(OX_SelectInvoType(type, record.data()), 0) << type << ": " << LastError();
    return record.c_str();
  }

  std::string Sections(int kind) {
    std::string sections(131073, '\0');
    EXPECT_EQ(OX_QueryInvoSection(kind, sections.data()), 0) << LastError();
    return sections.c_str();
  }

  // A section of type 4's code, as the token lists it while unused.
  std::string SectionRecord(unsigned long first_number, unsigned count) {
    // Type, section key and count. A listing adds how many numbers are used, so tests look for
    // this text followed by CountText(0).
    return "04" + SectionKey(token_.Type(4), first_number) + CountText(count);
  }

  std::string Clock() {
    // Fourteen digits, year to second, and the terminator.
    char clock[15] = {};
    EXPECT_EQ(OX_GetClock(clock), 0) << LastError();
    return clock;
  }
};

TEST_F(SecureModes, WritesManagementDataInEveryMode) {
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    // Each mode gets its own selector and content, so a write that did nothing cannot pass on what
    // an earlier mode left behind.
    int selector = 0x20 + mode;
    std::string content = "5EC0DE0" + std::to_string(mode);
    // 0004 is the content's length in bytes: 5EC0DE02, the content of mode 2, is eight hex digits.
    std::string record = ByteText(selector) + "0004" + content;
    std::string text = mode == 0 ? ManagementSafeMw(record) : mode == 2 ? ManagementMw(record) : record;
    ASSERT_EQ(OX_WriteManageData(mode, text.c_str()), 0) << LastError();
    EXPECT_EQ(ManagementContent(selector), content);
  }
}

TEST_F(SecureModes, InstallsAndRemovesInvoiceTypesInEveryMode) {
  const std::string type_4 = Select(4);
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    int type = 40 + mode;
    // Type 4's record with its leading type digits replaced, which gives a well-formed record for
    // types 40 to 43.
    std::string record = ByteText(type) + type_4.substr(2);
    std::string text = mode == 0 ? TypeMw(type, 0, record) : mode == 2 ? ManagementMw(record) : record;
    ASSERT_EQ(OX_UpdateInvoType(mode, type, 0, text.c_str()), 0) << LastError();
    EXPECT_EQ(Select(type), record);
    char types[513] = {};
    ASSERT_EQ(OX_QueryInvoType(types), 0);
    EXPECT_NE(std::string(types).find(ByteText(type) + CountText(0)), std::string::npos)
        << types << ": installed, no numbers yet";
  }

  // Removal carries no data: modes 1 and 3 ask the proxy for nothing, and a prepared
  // secure command carries the removal in its package.
  ASSERT_EQ(OX_UpdateInvoType(1, 40, 1, ""), 0) << LastError();
  ASSERT_EQ(OX_UpdateInvoType(3, 41, 1, ""), 0) << LastError();
  // The call's own third argument stays 0 although this removes the type; the 1 goes to TypeMw,
  // which puts the removal into the prepared command.
  ASSERT_EQ(OX_UpdateInvoType(0, 42, 0, TypeMw(42, 1, "00").c_str()), 0) << LastError();
  char record[8193] = {};
  for (int type : {40, 41, 42}) {
    EXPECT_EQ(OX_SelectInvoType(type, record), -1) << type;
    EXPECT_EQ(LastError(), "096a88") << type;
  }
  EXPECT_EQ(Select(43), ByteText(43) + type_4.substr(2)) << "the one left installed";
}

TEST_F(SecureModes, StoresSectionsInEveryModeAndFlag) {
  Select(4);
  struct Case {
    int mode;
    int flag;  // 1: the cryptogram is diversified by the token's last random bytes
  };
  // Flag 1 is tried in modes 2 and 3 only. In mode 2 the test diversifies the cryptogram itself;
  // in mode 3 it hands over the plain record with the flag set.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}};
  unsigned long first_number = 20000;
  for (const Case& section : cases) {
    SCOPED_TRACE("mode " + std::to_string(section.mode) + " flag " + std::to_string(section.flag));
    // Sections of 50 numbers start 100 apart (20100, 20200 and so on), so no two overlap.
    first_number += 100;
    std::string record = SectionRecord(first_number, 50);
    // TextFor never diversifies a mode 2 cryptogram, so this case is built here, with the factor
    // drawn just before the write.
    std::string text = section.mode == 2 && section.flag == 1 ? Encrypt("3000", record, Random())
                                                              : TextFor(section.mode, kSection, record);
    ASSERT_EQ(OX_WriteInvoSection(section.mode, section.flag, text.c_str()), 0) << LastError();
    EXPECT_NE(Sections(0).find(record + CountText(0)), std::string::npos);
  }
}

TEST_F(SecureModes, DeletesUnusedSectionsInEveryMode) {
  Select(4);
  // Uses one number of the provisioned section, so that one section is in use and must outlast the
  // deletion of all unused ones at the end.
  MakeOut(token_, 4, 0, MakeoutRecord("BUYER", "SELLER"));
  for (int mode = 0; mode < 4; ++mode) {
    ASSERT_EQ(OX_WriteInvoSection(3, 0, SectionRecord(30000 + 100 * mode, 10).c_str()), 0) << LastError();
  }
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    std::string key = SectionKey(token_.Type(4), 30000 + 100 * mode);
    // Modes 1 and 3 take the key and have the library make the selector of it; modes 0
    // and 2 send the prepared text as it is, which kind 0 would hold to the key's length.
    bool library_selector = mode == 1 || mode == 3;
    // The prepared texts already hold the complete selector, so the "0A" prefix is put on here; in
    // modes 1 and 3 the bare key goes in.
    std::string text = library_selector ? key : TextFor(mode, kSectionDeletion, "0A" + key);
    ASSERT_EQ(OX_DeleteUnusedInvoSection(mode, library_selector ? 0 : 2, text.c_str()), 0) << LastError();
    std::string sections = Sections(0);
    EXPECT_EQ(sections.find(SectionRecord(30000 + 100 * mode, 10)), std::string::npos) << sections;
    // After mode 1 removes 30100, section 30200 must still be listed: a deletion takes the named
    // section and no other. Mode 3 removes the last, so there is no next to look for.
    if (mode < 3) {
      EXPECT_NE(sections.find(SectionRecord(30000 + 100 * (mode + 1), 10)), std::string::npos) << "the next stays";
    }
  }

  // Every unused section, of every type: only the section in use stays.
  ASSERT_EQ(OX_DeleteUnusedInvoSection(3, 1, ""), 0) << LastError();
  const ProvisionedType& type_4 = token_.Type(4);
  EXPECT_EQ(Sections(1), "04" + type_4.section_code + type_4.first_number + CountText(1000) + CountText(1));
}

TEST_F(SecureModes, ReplacesTheStockInEveryMode) {
  Select(4);
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    // The counts change with the mode: mode 2 writes 102 for type 04 and 2 for type 07. Comparing
    // the whole answer also shows that earlier entries were replaced, not added to.
    std::string entries = "04" + CountText(100 + mode) + "07" + CountText(mode);
    ASSERT_EQ(OX_UpdateStockInfo(mode, TextFor(mode, kStock, entries).c_str()), 0) << LastError();
    EXPECT_EQ(Query(49, ""), entries);
  }
}

TEST_F(SecureModes, SetsTheClockInEveryMode) {
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    // Mode 0 gives 20310115120000, noon on 15 January 2031, and each later mode moves on a month,
    // so every write has to change the clock.
    std::string time = "20310" + std::to_string(mode + 1) + "15120000";
    std::string text = time;
    // A prepared cryptogram must already contain the check that ClockWithCheck adds; modes 1 and 3
    // pass the bare time. In mode 0 the random factor goes into the package around the cryptogram,
    // in mode 2 into the cryptogram itself.
    if (mode == 0) text = SecureCommand(kSetClock, Encrypt("3003", ClockWithCheck(time)));
    if (mode == 2) text = Encrypt("3003", ClockWithCheck(time), Random());
    ASSERT_EQ(OX_SetClock(mode, text.c_str()), 0) << LastError();
    // Compared to the minute only, because the clock runs on; starting at second 00 leaves nearly
    // a minute for reading it back.
    EXPECT_EQ(Clock().substr(0, 12), time.substr(0, 12));
  }
}

TEST_F(SecureModes, DeletesUploadedInvoicesInBothModes) {
  const ProvisionedType& type = token_.Type(4);
  std::vector<std::string> keys;
  for (int count = 0; count < 3; ++count) {
    keys.push_back(RequestKey(type, MakeOut(token_, 4, 0, MakeoutRecord("BUYER", "SELLER"))));
  }
  // Taken from the token's clock, since the invoices are looked up by the day the token issued
  // them.
  std::string day = Clock().substr(0, 8);
  // ASSERT_EQ needs a function that returns void, and a failure leaves only this lambda, not the
  // test.
  auto upload = [&](const std::string& key) {
    ASSERT_EQ(OX_UpdateUploadInfo(1, (key + key + day + "180000" + "00").c_str()), 0) << LastError();
  };
  auto remaining_keys = [&] {
    std::string keys_left;
    for (const StoredInvoice& invoice : SplitRecords(type, Query(1, day + day))) {
      keys_left += invoice.key_part_1 + invoice.key_part_2;
    }
    return keys_left;
  };

  upload(keys[0]);
  // Deleting carries no data, so the command is just a package with length 0 and no chunk CRCs.
  ASSERT_EQ(OX_DeleteData(0, SecureCommand(kDeleteData, "").data()), 0) << LastError();
  EXPECT_EQ(remaining_keys(), keys[1] + keys[2]);
  upload(keys[1]);
  ASSERT_EQ(OX_DeleteData(1, nullptr), 0) << LastError();
  EXPECT_EQ(remaining_keys(), keys[2]);
  EXPECT_EQ(Query(50, ""), CountText(1) + CountText(0) + CountText(1));
}

TEST_F(SecureModes, RenewedKeysHoldOnBothSidesAndRetireTheOldOnes) {
  int selector = 0x30;
  // The cryptogram made under key 3000 is expected to fail after either call, so renewing 0000
  // must change key 3000 as well.
  for (const char* key_id : {"3000", "0000"}) {
    SCOPED_TRACE(key_id);
    std::string record = ByteText(selector) + "0002" + "AB" + ByteText(selector);
    // Has to be made before OX_UpdateKey, while the proxy still encrypts under the old key.
    std::string before = Encrypt("3000", record);
    std::string id = key_id;
    char no_factor[] = "";
    ASSERT_EQ(OX_UpdateKey(id.data(), no_factor), 0) << LastError();

    // Under the new key the old cryptogram opens to no record.
    EXPECT_EQ(OX_WriteManageData(2, before.c_str()), -1);
    EXPECT_EQ(LastError(), "096a80");
    // The selector is new in each round, so empty content shows that the refused write stored
    // nothing.
    EXPECT_EQ(ManagementContent(selector), "");
    std::string after = Encrypt("3000", record);
    // Same record and same key name: a different text shows that the proxy has moved to the new
    // key, and the write that follows shows that the token has too.
    EXPECT_NE(after, before);
    ASSERT_EQ(OX_WriteManageData(2, after.c_str()), 0) << LastError();
    EXPECT_EQ(ManagementContent(selector), "AB" + ByteText(selector));

    std::string secure_record = ByteText(selector + 1) + "0001" + "CD";
    ASSERT_EQ(OX_WriteManageData(0, ManagementSafeMw(secure_record).c_str()), 0)
        << "a secure command under the new process key: " << LastError();
    EXPECT_EQ(ManagementContent(selector + 1), "CD");
    // Each round uses two selectors: 30 and 31 hex, then 32 and 33.
    selector += 2;
  }
}

}  // namespace
}  // namespace ovix::integration
