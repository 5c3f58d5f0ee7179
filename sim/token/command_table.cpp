#include <array>

#include "token/command.h"
#include "token/commands/device_commands.h"
#include "token/commands/stock_and_invoice_commands.h"

namespace ovix::sim::token {
namespace {

constexpr auto kIn = Direction::kFromToken;
constexpr auto kOut = Direction::kToToken;
constexpr auto kSingle = Transfer::kSingle;
constexpr auto kLong = Transfer::kLongWrite;
constexpr auto kReads = Access::kReads;
constexpr auto kWrites = Access::kWrites;
constexpr std::uint16_t kNone = 0;
constexpr std::uint16_t kByte3 = 1u << 3;
constexpr std::uint16_t kBytes3To13 = 0x3FF8;

// code, direction, transfer, access, PIN, block bytes, handler checks P2, handler
constexpr std::array kCommands = {
    CommandSpec{1, kIn, kSingle, kReads, false, kNone, false, OpenApplication},
    CommandSpec{2, kOut, kSingle, kReads, false, kNone, false, CloseApplication},
    CommandSpec{3, kOut, kSingle, kWrites, false, kNone, false, CheckPin},
    CommandSpec{4, kOut, kSingle, kWrites, false, kNone, false, ChangePin},
    CommandSpec{6, kIn, kSingle, kReads, false, kNone, false, IssueRandom},
    CommandSpec{7, kIn, kSingle, kReads, false, kNone, false, ReadClock},
    CommandSpec{8, kOut, kSingle, kWrites, false, kNone, false, SetClock},
    CommandSpec{9, kOut, kSingle, kReads, false, kNone, false, AuthenticateProxy},
    CommandSpec{10, kOut, kSingle, kReads, false, kNone, false, AuthenticateToken},
    CommandSpec{11, kOut, kSingle, kWrites, false, kNone, false, UpdateKeys},
    CommandSpec{13, kOut, kLong, kWrites, false, kNone, false, RunSecureCommand},
    CommandSpec{14, kIn, kSingle, kReads, false, kNone, true, ReadPendingResult},
    CommandSpec{15, kIn, kSingle, kReads, false, kNone, false, ReadStatus},
    CommandSpec{16, kOut, kSingle, kWrites, false, kNone, false, WriteManagementData},
    CommandSpec{17, kIn, kSingle, kReads, false, kNone, false, ReadManagementData},
    CommandSpec{18, kOut, kSingle, kWrites, false, kByte3, false, UpdateInvoiceType},
    CommandSpec{19, kIn, kSingle, kReads, false, kNone, false, ListInvoiceTypes},
    CommandSpec{20, kOut, kSingle, kWrites, false, kNone, false, SelectInvoiceType},
    CommandSpec{21, kOut, kLong, kWrites, true, kNone, false, MakeOutInvoice},
    CommandSpec{22, kOut, kSingle, kWrites, true, kNone, false, VoidInvoice},
    CommandSpec{23, std::nullopt, kSingle, kReads, false, kByte3, true, QueryInvoices},
    CommandSpec{24, kIn, kSingle, kReads, false, kNone, false, ReadDeclarationTime},
    CommandSpec{25, kIn, kSingle, kReads, false, kNone, false, ReadSummary},
    CommandSpec{26, kOut, kSingle, kWrites, false, kNone, false, Declare},
    CommandSpec{27, kOut, kSingle, kWrites, false, kNone, false, WriteSection},
    CommandSpec{28, kIn, kSingle, kReads, false, kNone, false, ListSections},
    CommandSpec{29, kOut, kSingle, kWrites, false, kNone, false, DeleteUnusedSection},
    CommandSpec{30, kOut, kSingle, kReads, false, kNone, false, EncryptOrDecrypt},
    CommandSpec{33, kOut, kLong, kWrites, true, kNone, false, SignInvoice},
    CommandSpec{34, kOut, kLong, kWrites, true, kNone, false, UpdateUpload},
    CommandSpec{35, kOut, kLong, kWrites, false, kNone, false, UpdateStock},
    CommandSpec{36, kOut, kLong, kWrites, false, kNone, false, WriteCommonData},
    CommandSpec{37, kIn, kSingle, kReads, false, kNone, true, ReadCommonDataIndex},
    CommandSpec{38, kIn, kSingle, kReads, false, kBytes3To13, true, ReadCommonData},
};

}  // namespace

const CommandSpec* FindCommand(std::uint8_t code) {
  for (const CommandSpec& spec : kCommands) {
    if (spec.code == code) return &spec;
  }
  return nullptr;
}

}  // namespace ovix::sim::token
