#include "iscsi/logical_unit.h"

#include <string_view>

#include "token/status_sense.h"
#include "token/status_words.h"

namespace ovix::sim::iscsi {
namespace {

constexpr std::string_view kVendor = "OVIXDV  ";
constexpr std::string_view kProduct = "ZELNORIK        ";
constexpr std::string_view kRevision = "1.00";

// Every write reaches the disk before it is answered, so DPO and FUA are taken and met.
constexpr std::uint8_t kDpoFua = 0x10;

constexpr std::uint8_t kIllegalRequest = 0x05;
constexpr std::uint16_t kInvalidOpcode = 0x2000;
constexpr std::uint16_t kLbaOutOfRange = 0x2100;
constexpr std::uint16_t kInvalidFieldInCdb = 0x2400;

ScsiReply Refuse(std::uint16_t additional_sense) {
  return {kCheckCondition, token::FixedSense(kIllegalRequest, additional_sense), {}};
}

// What a command answers, cut to the allocation length its CDB gives.
ScsiReply Answer(Bytes data, std::uint64_t allocation) {
  if (data.size() > allocation) data.resize(allocation);
  return {kGood, {}, std::move(data)};
}

// The disk is formatted without protection information.
bool AsksForProtection(ByteView cdb) { return (cdb[1] & 0xE0) != 0; }

std::uint64_t Field(ByteView cdb, std::size_t offset, std::size_t width) { return ReadBigEndian(cdb, offset, width); }

}  // namespace

LogicalUnit::LogicalUnit(StateStore& store, std::string disk, DiskImages& images)
    : disk_(disk), images_(images), session_(store, std::move(disk)) {}

ScsiReply LogicalUnit::Execute(ByteView cdb, bool to_initiator, ByteView data_out, std::size_t expected) {
  switch (cdb[0]) {
    case 0x00:  // TEST UNIT READY
      return {};
    case 0x12:
      return Inquiry(cdb);
    case 0xA0: {  // REPORT LUNS: LUN 0 alone
      Bytes data(16, 0);
      data[3] = 8;
      return Answer(std::move(data), Field(cdb, 6, 4));
    }
    case 0x25: {  // READ CAPACITY(10)
      Bytes data;
      AppendBigEndian(data, kBlockCount - 1, 4);
      AppendBigEndian(data, kBlockSize, 4);
      return Answer(std::move(data), 8);
    }
    case 0x9E: {  // READ CAPACITY(16), the only service action in use
      if ((cdb[1] & 0x1F) != 0x10) return Refuse(kInvalidFieldInCdb);
      Bytes data;
      AppendBigEndian(data, kBlockCount - 1, 8);
      AppendBigEndian(data, kBlockSize, 4);
      data.resize(32, 0);
      return Answer(std::move(data), Field(cdb, 10, 4));
    }
    case 0x1A:  // MODE SENSE(6): a header without pages, not write-protected
      return Answer(Bytes{3, 0, kDpoFua, 0}, cdb[4]);
    case 0x5A:  // MODE SENSE(10)
      return Answer(Bytes{0, 6, 0, kDpoFua, 0, 0, 0, 0}, Field(cdb, 7, 2));
    case 0x28:
      return ReadBlocks(cdb, Field(cdb, 2, 4), Field(cdb, 7, 2));
    case 0x88:
      return ReadBlocks(cdb, Field(cdb, 2, 8), Field(cdb, 10, 4));
    case 0x2A:
      return WriteBlocks(cdb, Field(cdb, 2, 4), Field(cdb, 7, 2), data_out);
    case 0x8A:
      return WriteBlocks(cdb, Field(cdb, 2, 8), Field(cdb, 10, 4), data_out);
    case 0xFE:
      return Vendor(cdb, to_initiator, data_out, expected);
    default:
      return Refuse(kInvalidOpcode);
  }
}

ScsiReply LogicalUnit::Inquiry(ByteView cdb) const {
  std::uint64_t allocation = Field(cdb, 3, 2);
  bool vital_product_data = (cdb[1] & 0x01) != 0;
  if (!vital_product_data) {
    if (cdb[2] != 0) return Refuse(kInvalidFieldInCdb);
    Bytes data{0x00, 0x80, 0x05, 0x02, 31, 0, 0, 0};
    Append(data, AsBytes(kVendor));
    Append(data, AsBytes(kProduct));
    Append(data, AsBytes(kRevision));
    return Answer(std::move(data), allocation);
  }
  Bytes page{0x00, cdb[2], 0, 0};
  switch (cdb[2]) {
    case 0x00:
      Append(page, Bytes{0x00, 0x80, 0x83});
      break;
    case 0x80:
      Append(page, AsBytes(disk_));
      break;
    case 0x83: {  // one T10 vendor identification, in ASCII
      std::string identifier = std::string(kVendor).append(disk_);
      Append(page, Bytes{0x02, 0x01, 0x00, static_cast<std::uint8_t>(identifier.size())});
      Append(page, AsBytes(identifier));
      break;
    }
    default:
      return Refuse(kInvalidFieldInCdb);
  }
  page[3] = static_cast<std::uint8_t>(page.size() - 4);
  return Answer(std::move(page), allocation);
}

ScsiReply LogicalUnit::ReadBlocks(ByteView cdb, std::uint64_t first, std::uint64_t count) {
  if (AsksForProtection(cdb)) return Refuse(kInvalidFieldInCdb);
  ScsiReply reply;
  if (!images_.Read(disk_, first, count, reply.data)) return Refuse(kLbaOutOfRange);
  return reply;
}

ScsiReply LogicalUnit::WriteBlocks(ByteView cdb, std::uint64_t first, std::uint64_t count, ByteView data_out) {
  if (AsksForProtection(cdb) || count > kBlockCount || data_out.size() != count * kBlockSize) return Refuse(kInvalidFieldInCdb);
  if (!images_.Write(disk_, first, data_out)) return Refuse(kLbaOutOfRange);
  return {};
}

// A status word is the command's CHECK CONDITION, its data sent with it. Through Linux's
// iSCSI initiator the sg driver hands its user both the data and the sense, and takes the
// length received from the residual count that every response carries (Command), so a
// long transfer's continuation part reaches the library whole with its D2xx word. The
// sense key is never 0 (StatusSense): QEMU's pass-through drops the data of a CHECK
// CONDITION without a key, and a real token must not depend on the initiator's path.
ScsiReply LogicalUnit::Vendor(ByteView cdb, bool to_initiator, ByteView data_out, std::size_t expected) {
  token::ExchangeResult result = session_.Exchange(
      to_initiator ? token::Direction::kFromToken : token::Direction::kToToken, cdb, data_out, to_initiator ? expected : 0);
  Bytes sense = token::StatusSense(result.status);
  return {sense.empty() ? kGood : kCheckCondition, std::move(sense), std::move(result.data)};
}

}  // namespace ovix::sim::iscsi
