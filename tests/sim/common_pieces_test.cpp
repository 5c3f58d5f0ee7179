// The simulator's own checksum, package, date and type-record rules, against known values.
#include <gtest/gtest.h>

#include "common/crc16.h"
#include "common/data_package.h"
#include "common/invoice_type.h"
#include "common/packed_decimal.h"
#include "support/reference_crc.h"

namespace ovix::sim {
namespace {

// The expected check bytes are the XOR of the CRC's two bytes: 0x90 ^ 0x6E is 0xFE. Empty input
// leaves the start value 0xFFFF, whose complement is 0, and so the check byte is 0 too.
TEST(SimulatorCrc, MatchesTheStandardCheckValues) {
  EXPECT_EQ(Crc16(AsBytes("123456789")), 0x906E);
  EXPECT_EQ(CheckByte(AsBytes("123456789")), 0xFE);
  const Bytes three{1, 2, 3};
  EXPECT_EQ(CheckByte(three), 0xA6);
  EXPECT_EQ(CheckByte({}), 0);
}

// Steps of sixteen bytes and the rest one by one: every length around those steps, from
// every start within a step, and every byte value in every place of a step.
TEST(SimulatorCrc, AgreesWithTheBitwiseCrcAtEveryLengthAndStart) {
  // Seven steps of sixteen: even from start 15 there are 97 bytes left, enough for several whole
  // steps and every remainder.
  Bytes data(112);
  // 151 is odd, so no value repeats within the 112 bytes, and a byte that is skipped or read from
  // the wrong place shows up in the CRC.
  for (std::size_t index = 0; index < data.size(); ++index) data[index] = static_cast<std::uint8_t>(index * 151 + 29);
  for (std::size_t start = 0; start < 16; ++start) {
    for (std::size_t length = 0; start + length <= data.size(); ++length) {
      const ByteView bytes = ByteView(data).subspan(start, length);
      ASSERT_EQ(Crc16(bytes), testing::ReferenceX25(bytes)) << "start " << start << ", length " << length;
    }
  }
  // The extra 15 bytes leave a full 65536 for the last start.
  Bytes every_value(65536 + 15);
  for (std::size_t index = 0; index < every_value.size(); ++index) {
    // The shift binds first: index 0x0123 gives 0x23 ^ 0x01, that is 0x22. Each block of 256 thus
    // holds all byte values in another order, and over 256 blocks each place of a step meets every
    // value.
    every_value[index] = static_cast<std::uint8_t>(index ^ index >> 8);
  }
  for (std::size_t start = 0; start < 16; ++start) {
    const ByteView bytes = ByteView(every_value).subspan(start, 65536);
    EXPECT_EQ(Crc16(bytes), testing::ReferenceX25(bytes)) << "start " << start;
  }
}

// A well-formed package of type 0x10 for `length` bytes of 0x33, built from the layout and not by
// the code under test, apart from the CRC and PackageLength.
Bytes Package(std::uint32_t length) {
  Bytes package{0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x10};
  package.resize(22, 0);
  AppendBigEndian(package, length, 4);
  // Covers the 26 bytes so far: marker, header record and length.
  AppendBigEndian(package, Crc16(package), 2);
  Bytes data(length, 0x33);
  // 513 bytes give two CRCs, over 512 bytes and over 1; length 0 gives none.
  for (std::size_t offset = 0; offset < length; offset += 512) {
    AppendBigEndian(package, Crc16(ByteView(data).subspan(offset, std::min<std::size_t>(512, length - offset))), 2);
  }
  package.resize(PackageLength(length), 0x5A);
  return package;
}

TEST(SimulatorPackage, ReadsWhatTheLayoutDescribes) {
  // The lengths sit on the edges. 123904 is 242 chunks, and 28 + 242 * 2 is exactly 512 bytes; one
  // more data byte needs another CRC and so a second unit of 512.
  for (std::uint32_t length : {0u, 512u, 513u, 123904u, 123905u}) {
    Bytes package = Package(length);
    std::optional<PackageHeader> header = ReadPackage(package);
    ASSERT_TRUE(header) << length;
    EXPECT_EQ(header->data_length, length);
    EXPECT_EQ(header->package_length, package.size());
    EXPECT_EQ(header->header[0], 0x10);
    EXPECT_TRUE(DataMatchesPackage(package, *header, Bytes(length, 0x33)));
    // With no data, the 0x33 and 0x34 inputs are both empty and cannot differ.
    if (length > 0) {
      EXPECT_FALSE(DataMatchesPackage(package, *header, Bytes(length, 0x34)));
    }
  }
  EXPECT_EQ(PackageLength(123904), 512u);
  EXPECT_EQ(PackageLength(123905), 1024u);
}

TEST(SimulatorPackage, RefusesDamage) {
  struct Damage {
    const char* what;
    std::size_t offset;
  };
  // For 20 data bytes the content ends after byte 29. Offsets 0, 9 and 25 lie under the header CRC
  // and 27 is in that CRC itself, but 500 is in the fill, which no CRC covers, so the reader has
  // to compare the fill too.
  for (Damage damage : {Damage{"marker", 0}, Damage{"header", 9}, Damage{"length", 25}, Damage{"crc", 27},
                        Damage{"fill", 500}}) {
    Bytes package = Package(20);
    package[damage.offset] ^= 0x01;
    EXPECT_FALSE(ReadPackage(package)) << damage.what;
  }
  // One byte short of a unit.
  EXPECT_FALSE(ReadPackage(ByteView(Package(0)).first(511)));
}

TEST(SimulatorClock, ReadsOnlyValidDates) {
  Bytes record = *FromHex("20200413202750");
  std::optional<std::int64_t> seconds = ParseClockRecord(record);
  ASSERT_TRUE(seconds);
  EXPECT_EQ(ClockRecord(*seconds), record);
  // In order: 29 February outside a leap year, month 13, day 0, hour 24, and a digit that is not
  // decimal.
  for (const char* bad : {"20210229000000", "20201301000000", "20200400000000", "20200413240000", "2020041320275A"}) {
    Bytes bytes = *FromHex(bad);
    EXPECT_FALSE(ParseClockRecord(bytes)) << bad;
  }
  EXPECT_TRUE(IsValidDate(*FromHex("20200229")));
}

TEST(SimulatorTypeRecord, TakesOnlyRecordsTheCodesFit) {
  TypeParameters special{6, 6, 4, 4, 10, 8, 56, 32};
  Bytes record = BuildTypeRecord(4, StandardEntries(special));
  std::optional<TypeParameters> taken = ValidateTypeRecord(4, record);
  ASSERT_TRUE(taken);
  // 57 in all: 8, 32 and 10 are the sixth, eighth and fifth parameters above, and 7 is added to
  // them.
  EXPECT_EQ(taken->IssueResultLength(), 8u + 32 + 10 + 7);
  EXPECT_FALSE(ValidateTypeRecord(5, record)) << "another type's record";

  struct Case {
    const char* what;
    TypeParameters parameters;
  };
  // Each case changes a single parameter of `special`, which was accepted above, so the refusal
  // can only come from the rule it names. For example, a source of 24 bytes is not a multiple of
  // 16.
  for (const Case& bad : {Case{"key longer than issued", {7, 6, 4, 4, 10, 8, 56, 32}},
                          Case{"numeric field too small", {6, 6, 4, 4, 10, 7, 56, 32}},
                          Case{"source not whole blocks", {6, 6, 4, 4, 10, 8, 56, 24}},
                          Case{"block shorter than source and header", {6, 6, 4, 4, 10, 8, 38, 32}},
                          Case{"units without a numeric code", {6, 6, 4, 4, 10, 0, 56, 32}}}) {
    EXPECT_FALSE(ValidateTypeRecord(4, BuildTypeRecord(4, StandardEntries(bad.parameters)))) << bad.what;
  }
  // One of the seven standard entries is taken out; the rest stay well formed.
  std::vector<TypeEntry> six = StandardEntries(special);
  six.erase(six.begin() + 2);
  EXPECT_FALSE(ValidateTypeRecord(4, BuildTypeRecord(4, six))) << "six entries";
  Bytes longer = record;
  longer.push_back(0);
  EXPECT_FALSE(ValidateTypeRecord(4, longer)) << "a byte past the list";
}

}  // namespace
}  // namespace ovix::sim
