/*
 * Checks the sg transport without an sg device, in four groups. Discovery reads a made-up sysfs
 * tree in a temporary directory, and opening works on plain files that carry node names.
 * ReadSgReply is fed hand-built headers from a table of cases, each stating the result it expects.
 * The last group hands Exchange descriptors that are no sg node and expects a failure for reads,
 * writes and commands without data.
 */
#include "device/linux_sg_transport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temporary_directory.h"

namespace ovix {
namespace {

namespace fs = std::filesystem;

using testing::TemporaryDirectory;

void WriteFile(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Builds the sysfs layout that List walks, <class>/<node>/device/<attribute>, below a temporary
// root. The root is declared before the transport because the transport's initializer calls
// sysfs_class(), which reads it; swapping the two would use an unconstructed member.
class LinuxSgDiscoveryTest : public ::testing::Test {
 protected:
  void AddAttribute(std::string_view node, std::string_view name, std::string_view text) {
    WriteFile(sysfs_class() / node / "device" / name, text);
  }
  fs::path sysfs_class() const { return root.path() / "class"; }

  TemporaryDirectory root;
  LinuxSgTransport transport{sysfs_class(), "/fake/dev"};
};

TEST_F(LinuxSgDiscoveryTest, ListsSgNodesInNumericOrderWithTrimmedInquiryStrings) {
  // Made in neither the numeric order nor its reverse, so the directory's order cannot pass for it.
  AddAttribute("sg2", "vendor", "OVIXDV  ");
  AddAttribute("sg2", "model", "DISK\n");
  AddAttribute("sg2", "rev", "1.00\n");
  AddAttribute("sg10", "vendor", "OVIXDV  \n");
  AddAttribute("sg10", "model", "ZELNORIK        \n");
  AddAttribute("sg1", "vendor", "OTHER\n");
  AddAttribute("sga", "vendor", "OVIXDV\n");
  AddAttribute("sg", "vendor", "OVIXDV\n");
  AddAttribute("sda", "vendor", "OVIXDV\n");
  std::vector<std::string> paths = {"kept"};

  ASSERT_TRUE(transport.List(paths));

  // Results are appended, so the entry already present stays in front. Sorting as text would put
  // sg10 before sg2. An attribute without a file gives an empty field, as for the model and rev of
  // sg1, while sga, sg and sda are dropped because their names are not sg followed by digits.
  EXPECT_EQ(paths, (std::vector<std::string>{"kept", "/fake/dev/sg1#ven_OTHER&prod_&rev_",
                                             "/fake/dev/sg2#ven_OVIXDV&prod_DISK&rev_1.00",
                                             "/fake/dev/sg10#ven_OVIXDV&prod_ZELNORIK&rev_"}));
}

TEST_F(LinuxSgDiscoveryTest, AttributeFilesCannotStallOrFloodDiscovery) {
  AddAttribute("sg0", "vendor", "OVIXDV\n");
  // A FIFO with no writer blocks a plain open for reading, so a List that opened it that way would
  // hang here. The node must still be listed, with an empty model.
  ASSERT_EQ(::mkfifo((sysfs_class() / "sg0" / "device" / "model").c_str(), 0600), 0);
  AddAttribute("sg0", "rev", std::string(100000, '9'));
  std::vector<std::string> paths;

  ASSERT_TRUE(transport.List(paths));

  ASSERT_EQ(paths.size(), 1u);
  EXPECT_TRUE(paths[0].starts_with("/fake/dev/sg0#ven_OVIXDV&prod_&rev_999")) << paths[0];
  // The rev file holds 100000 characters, so this bound shows that the attribute is cut short
  // rather than copied whole.
  EXPECT_LT(paths[0].size(), 1000u);
}

// Nothing is created under the root here, so the class directory does not exist; List has to
// report that instead of returning an empty success.
TEST_F(LinuxSgDiscoveryTest, MissingClassDirectoryFails) {
  std::vector<std::string> paths;
  EXPECT_FALSE(transport.List(paths));
  EXPECT_TRUE(paths.empty());
}

TEST(LinuxSgOpenTest, OpensOnlySgNodesOfTheDeviceDirectory) {
  TemporaryDirectory dev;
  std::string dir = dev.path().string();
  // Every refused path names a file that exists, so only the path rule can refuse it.
  for (std::string_view name : {"sg3", "sda", "sgX", "sg3x", "sg", "sg 3"}) {
    WriteFile(dev.path() / name, "");
  }
  // A real directory, so that sg0/../sda resolves to an existing file and is refused for its form
  // rather than for a missing parent.
  fs::create_directories(dev.path() / "sg0");
  fs::create_directories(dev.path() / "inner");
  WriteFile(dev.path() / "inner" / "sg5", "");
  LinuxSgTransport transport{"/unused", dev.path()};

  // The last entry has a NUL after sg3: read as a C string it would name the existing sg3, so the
  // check has to cover the full length of the string.
  for (const std::string& refused :
       {std::string("/etc/passwd#ven_OVIXDV"), dir + "/sg0/../sda#ven_OVIXDV", dir + "/sgX#",
        dir + "/sg#", dir + "/sg3x#ven_OVIXDV", dir + "/sg 3", dir + "/inner/sg5",
        dir + "/inner/../sg3", dir + "//sg3", dir + "/sg-3", dir + "/sg+3", std::string(),
        std::string("#"), dir + std::string("/sg3\0x", 6)}) {
    int descriptor = transport.Open(refused);
    EXPECT_EQ(descriptor, -1) << refused;
    transport.Close(descriptor);
  }

  // The part from # on describes the device and is not in the file name, so both spellings must
  // open the same sg3.
  for (const std::string& accepted :
       {dir + "/sg3#ven_OVIXDV&prod_ZELNORIK&rev_1.00", dir + "/sg3"}) {
    int descriptor = transport.Open(accepted);
    ASSERT_GE(descriptor, 0) << accepted;
    // The mask keeps just the access mode and the non-blocking flag, since F_GETFL may report
    // other flags as well.
    EXPECT_EQ(::fcntl(descriptor, F_GETFL) & (O_ACCMODE | O_NONBLOCK), O_RDWR | O_NONBLOCK);
    EXPECT_EQ(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    transport.Close(descriptor);
  }
  // The name has the right form but no such file exists, so the open itself fails and must not
  // create one.
  EXPECT_EQ(transport.Open(dir + "/sg4#ven_OVIXDV"), -1);
}

// The fields down to sense_area_length are input and the last three are the expected outcome.
// Defaults describe a clean header, but transferred defaults to 0, so a completed case that moved
// data must state it. mx_sb_len is the room named in the header and sense_area_length the room
// really passed, which lets a case make them differ.
struct SgReplyCase {
  const char* name;
  unsigned char status = 0;
  unsigned short host_status = 0;
  unsigned short driver_status = 0;
  unsigned char sb_len_wr = 0;
  unsigned char mx_sb_len = kMaxSenseLength;
  int resid = 0;
  std::size_t sense_area_length = kMaxSenseLength;
  bool completed = true;
  std::size_t sense_length = 0;
  std::size_t transferred = 0;
};

constexpr unsigned kDxferLength = 512;

class ReadSgReplyTest : public ::testing::TestWithParam<SgReplyCase> {};

TEST_P(ReadSgReplyTest, JudgesTheHeader) {
  const SgReplyCase& c = GetParam();
  std::array<std::uint8_t, 255> sense_area;
  // Counts up from 0x70, so the first 96 bytes are distinct and nonzero (0x70 to 0xCF). Copied
  // sense bytes can thus be told from the zeros expected behind them.
  std::iota(sense_area.begin(), sense_area.end(), std::uint8_t{0x70});
  sg_io_hdr_t header{};
  header.dxfer_direction = SG_DXFER_FROM_DEV;
  header.dxfer_len = kDxferLength;
  header.status = c.status;
  header.host_status = c.host_status;
  header.driver_status = c.driver_status;
  header.sb_len_wr = c.sb_len_wr;
  header.mx_sb_len = c.mx_sb_len;
  header.resid = c.resid;
  ExchangeReply reply;

  ASSERT_EQ(ReadSgReply(header, std::span(sense_area).first(c.sense_area_length), reply),
            c.completed);
  // For a refused header only the return value is checked; the contents of the reply are left
  // open.
  if (!c.completed) return;

  EXPECT_EQ(reply.sense_length, c.sense_length);
  EXPECT_TRUE(
      std::equal(reply.sense.begin(), reply.sense.begin() + c.sense_length, sense_area.begin()));
  EXPECT_TRUE(std::all_of(reply.sense.begin() + c.sense_length, reply.sense.end(),
                          [](auto b) { return b == 0; }));
  EXPECT_EQ(reply.transferred, c.transferred);
}

constexpr unsigned char kCheckCondition = 0x02;
// Only the low four bits decide: 0x18 in DriverSenseWithSuggestion also carries 0x08 there and is
// accepted, whereas 0x01 and 0x06 are refused.
constexpr unsigned short kDriverSense = 0x08;

// The transferred count is 512 less resid, held within 0 to 512: resid 12 gives 500, 600 gives 0
// and -5 gives 512. The extreme int values guard that subtraction against overflow. The sense
// length is the smallest of sb_len_wr, mx_sb_len, the area passed and 96, so 200 becomes 96, 40
// with room for 32 becomes 32, and 30 with an area of 20 becomes 20. A host error fails the
// command even when sense data came with it.
INSTANTIATE_TEST_SUITE_P(
    Headers, ReadSgReplyTest,
    ::testing::Values(
        SgReplyCase{.name = "Good", .transferred = 512},
        SgReplyCase{.name = "CheckConditionWithFixedSense",
                    .status = kCheckCondition,
                    .driver_status = kDriverSense,
                    .sb_len_wr = 18,
                    .sense_length = 18,
                    .transferred = 512},
        SgReplyCase{.name = "CheckConditionWithoutSense",
                    .status = kCheckCondition,
                    .driver_status = kDriverSense,
                    .completed = false},
        SgReplyCase{.name = "HostError", .host_status = 0x07, .completed = false},
        SgReplyCase{.name = "HostTimeOutWithSense",
                    .status = kCheckCondition,
                    .host_status = 0x03,
                    .driver_status = kDriverSense,
                    .sb_len_wr = 18,
                    .completed = false},
        SgReplyCase{.name = "DriverSenseAlone", .driver_status = kDriverSense, .transferred = 512},
        SgReplyCase{.name = "DriverBusy", .driver_status = 0x01, .completed = false},
        SgReplyCase{.name = "DriverTimeOut", .driver_status = 0x06, .completed = false},
        SgReplyCase{.name = "DriverSenseWithSuggestion",
                    .status = kCheckCondition,
                    .driver_status = 0x18,
                    .sb_len_wr = 18,
                    .sense_length = 18,
                    .transferred = 512},
        SgReplyCase{.name = "Busy", .status = 0x08, .completed = false},
        SgReplyCase{.name = "ReservationConflict", .status = 0x18, .completed = false},
        SgReplyCase{.name = "TaskSetFull", .status = 0x28, .completed = false},
        SgReplyCase{.name = "ShortRead", .resid = 12, .transferred = 500},
        SgReplyCase{.name = "NothingRead", .resid = 512, .transferred = 0},
        SgReplyCase{.name = "ResidAboveLength", .resid = 600, .transferred = 0},
        SgReplyCase{.name = "ResidLargest", .resid = INT_MAX, .transferred = 0},
        SgReplyCase{.name = "ResidNegative", .resid = -5, .transferred = 512},
        SgReplyCase{.name = "ResidSmallest", .resid = INT_MIN, .transferred = 512},
        SgReplyCase{.name = "SenseAboveNinetySix",
                    .status = kCheckCondition,
                    .sb_len_wr = 200,
                    .mx_sb_len = 255,
                    .sense_area_length = 255,
                    .sense_length = 96,
                    .transferred = 512},
        SgReplyCase{.name = "SenseAboveOfferedLength",
                    .status = kCheckCondition,
                    .sb_len_wr = 40,
                    .mx_sb_len = 32,
                    .sense_length = 32,
                    .transferred = 512},
        SgReplyCase{.name = "SenseAboveAreaGiven",
                    .status = kCheckCondition,
                    .sb_len_wr = 30,
                    .sense_area_length = 20,
                    .sense_length = 20,
                    .transferred = 512}),
    [](const ::testing::TestParamInfo<SgReplyCase>& info) { return std::string(info.param.name); });

TEST(LinuxSgExchangeTest, DescriptorThatIsNotAnSgNodeFails) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null_device, 0);
  LinuxSgTransport transport;
  std::array<std::uint8_t, 16> block{0xFE};
  std::array<std::uint8_t, 64> data{};

  // These descriptors fail in different ways: -1 is invalid, each pipe end works in one direction
  // only, and /dev/null accepts writes but reads as end of file. A header written without error is
  // therefore no proof that a command was carried out.
  for (int descriptor : {-1, pipe_ends[0], pipe_ends[1], null_device}) {
    for (const ExchangeRequest& request :
         {ExchangeRequest{
              .block = block, .direction = Direction::kFromToken, .outgoing = {}, .incoming = data},
          ExchangeRequest{
              .block = block, .direction = Direction::kToToken, .outgoing = data, .incoming = {}},
          ExchangeRequest{
              .block = block, .direction = Direction::kToToken, .outgoing = {}, .incoming = {}}}) {
      ExchangeReply reply;
      EXPECT_FALSE(transport.Exchange(descriptor, request, reply)) << descriptor;
    }
  }
  for (int descriptor : {pipe_ends[0], pipe_ends[1], null_device}) transport.Close(descriptor);
}

}  // namespace
}  // namespace ovix
