// The rules every command block and every long transfer follow, shown with a command
// table of the test's own so that no real handler is needed.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "common/crc16.h"
#include "state/state_store.h"
#include "support/temporary_directory.h"
#include "token/session.h"
#include "world/provisioning.h"

namespace ovix::sim::token {
namespace {

constexpr std::uint8_t kEcho = 0x40;          // read: ten bytes
constexpr std::uint8_t kCollect = 0x41;       // long write: keeps what it was given
constexpr std::uint8_t kGuardedWrite = 0x42;  // long write that needs the PIN
constexpr std::uint8_t kLongRead = 0x43;      // long read of P1 x 10 bytes
constexpr std::uint8_t kStore = 0x44;         // write: stores its data, answers as the data says
constexpr std::uint8_t kByteThree = 0x45;     // read using block byte 3 and its own P2
constexpr std::uint8_t kCheckPin = 0x46;      // marks the PIN checked
constexpr std::uint8_t kIssueRandom = 0x47;   // read: sixteen random bytes
constexpr std::uint8_t kCommonData = 36;      // long write whose first part is answered 0000
constexpr std::uint8_t kContinueRead = 31;
constexpr std::uint8_t kContinueWrite = 32;
constexpr std::size_t kPart = 65536;

// What the handlers saw: one entry per run.
std::vector<Command> runs;
// Record fills this in step with `runs`, copying the bytes so that a test can compare them after
// Exchange has returned. Several tests clear `runs` alone between cases; from then on an index no
// longer pairs the two lists.
std::vector<Bytes> run_data;

Answer Record(const Command& command) {
  runs.push_back(command);
  run_data.emplace_back(command.data.begin(), command.data.end());
  return {};
}

// Gives 1, 14, 27, ... modulo 256. As 13 is odd, the values repeat only after 256 bytes, so a part
// cut at the wrong place shows up in a comparison. A shorter pattern is a prefix of a longer one,
// which lets Pattern(4) stand for a cut Pattern(10).
Bytes Pattern(std::size_t length) {
  Bytes bytes;
  for (std::size_t index = 0; index < length; ++index) bytes.push_back(static_cast<std::uint8_t>(index * 13 + 1));
  return bytes;
}

Answer Echo(TokenContext&, const Command& command) {
  Record(command);
  return Answer::Reply(Pattern(10));
}
Answer Collect(TokenContext&, const Command& command) { return Record(command); }
// A P1 of 30 gives 300 bytes. LongReply, unlike the Reply that Echo uses, is what lets
// continuation reads fetch the rest.
Answer LongRead(TokenContext&, const Command& command) {
  Record(command);
  return Answer::LongReply(Pattern(command.p1 * 10u));
}
// Compares no PIN: it only sets the session flag that opens commands whose table row asks for the
// PIN.
Answer CheckPin(TokenContext& context, const Command& command) {
  context.session.pin_checked = true;
  return Record(command);
}
Answer IssueRandom(TokenContext& context, const Command& command) {
  Record(command);
  // Kept in the session so that a later Store has random bytes to use up.
  context.session.last_random = Pattern(16);
  return Answer::Reply(Pattern(16));
}
// Data: status (2), keep on refusal (1), throw (1), then anything. It also leaves its data
// as the pending result and uses up the random bytes, as make-out and challenges do.
Answer Store(TokenContext& context, const Command& command) {
  Record(command);
  // The session and the database are both changed before the throw below, so the failing case can
  // show that both are put back. The data must hold at least four bytes, since bytes 2 and 3 are
  // read without a length check.
  context.session.LeaveResult(Bytes(command.data.begin(), command.data.end()));
  context.session.TakeRandom();
  context.database.Run("UPDATE tokens SET upload_info = ? WHERE disk = ?", command.data, context.session.disk);
  if (command.data[3] != 0) throw StateError("disk full");
  // Bytes 63 C2 become status 0x63C2. Bytes 00 00 pass through Refuse as well, and the "done" case
  // expects that answer to count as a success whose changes are kept.
  Answer answer = Answer::Refuse(static_cast<std::uint16_t>(ReadBigEndian(command.data, 0, 2)));
  answer.commit_on_refusal = command.data[2] != 0;
  return answer;
}

constexpr auto kIn = Direction::kFromToken;
constexpr auto kOut = Direction::kToToken;
// The fifth field asks for the PIN. The sixth is a mask of otherwise reserved block bytes the
// command may use, so 1u << 3 frees byte 3 alone. The seventh lets the command take a P2 that a
// plain one is refused; kLongRead needs it because its first request carries P2 1. The two
// continuation codes have no row, so the session must know them without this table.
constexpr std::array kFakeCommands = {
    CommandSpec{kEcho, kIn, Transfer::kSingle, Access::kReads, false, 0, false, Echo},
    CommandSpec{kCollect, kOut, Transfer::kLongWrite, Access::kWrites, false, 0, false, Collect},
    CommandSpec{kGuardedWrite, kOut, Transfer::kLongWrite, Access::kWrites, true, 0, false, Collect},
    CommandSpec{kLongRead, kIn, Transfer::kSingle, Access::kReads, false, 0, true, LongRead},
    CommandSpec{kStore, kOut, Transfer::kSingle, Access::kWrites, false, 0, false, Store},
    CommandSpec{kByteThree, kIn, Transfer::kSingle, Access::kReads, false, 1u << 3, true, Echo},
    CommandSpec{kCheckPin, kOut, Transfer::kSingle, Access::kReads, false, 0, false, CheckPin},
    CommandSpec{kIssueRandom, kIn, Transfer::kSingle, Access::kReads, false, 0, false, IssueRandom},
    CommandSpec{kCommonData, kOut, Transfer::kLongWrite, Access::kWrites, false, 0, false, Collect},
};

// The pointer stays valid because the table has static storage. Null stands for an unknown code,
// which the session answers with kNoCommand.
const CommandSpec* FakeCommands(std::uint8_t code) {
  for (const CommandSpec& spec : kFakeCommands) {
    if (spec.code == code) return &spec;
  }
  return nullptr;
}

// Byte 14, the check byte, stays 0. A read must carry 0 there, and a write without data passes
// with it too; Write fills it in for everything else.
Bytes Block(std::uint8_t code, std::uint8_t p1 = 0, std::uint8_t p2 = 0) {
  Bytes block(16, 0);
  block[0] = 0xFE;
  block[1] = code;
  block[2] = p1;
  block[15] = p2;
  return block;
}

Bytes Filled(std::size_t length, std::uint8_t value) { return Bytes(length, value); }

// The P2 of continuation `sequence` (2 for the first): its low byte, with 0 sent as 1.
std::uint8_t PartNumber(unsigned sequence) {
  // 255 stays 255, 256 and 257 both give 1, and 258 gives 2. A part number cannot be 0 because P2
  // 0 marks the last part of a long write.
  auto low = static_cast<std::uint8_t>(sequence & 0xFF);
  return low == 0 ? 1 : low;
}

ProvisionOptions OneToken() {
  ProvisionOptions options;
  options.disk = "661234567890";
  return options;
}

class TokenSessionTest : public ::testing::Test {
 protected:
  TokenSessionTest()
      : store_((directory_.path() / "state.db").string(), StateStore::Mode::kCreateIfMissing),
        disk_(Provision(store_, OneToken()).disk),
        session_(store_, disk_, FakeCommands) {
    // The two lists are globals and outlive the fixture, so runs left by an earlier test would
    // otherwise be counted here.
    runs.clear();
    run_data.clear();
  }

  // The check byte covers the data only, so it does not depend on P1 or P2. Tests that need a
  // wrong check byte build the block themselves and call Exchange directly.
  ExchangeResult Write(std::uint8_t code, std::uint8_t p2, ByteView data, std::uint8_t p1 = 0) {
    Bytes block = Block(code, p1, p2);
    block[14] = CheckByte(data);
    return session_.Exchange(kOut, block, data, 0);
  }
  ExchangeResult Read(std::uint8_t code, std::uint8_t p2, std::size_t offered, std::uint8_t p1 = 0) {
    return session_.Exchange(kIn, Block(code, p1, p2), {}, offered);
  }

  // Asks the store directly instead of the session, so it shows what a command really left in the
  // database. A missing row reads as empty.
  Bytes UploadInfo() {
    return store_.Read([&](Database& database) {
      Statement statement = database.Prepare("SELECT upload_info FROM tokens WHERE disk = ?");
      statement.Bind(disk_);
      return statement.Step() ? statement.Blob(0) : Bytes{};
    });
  }

  // Members are built in this order whatever the initializer list says: the directory must exist
  // before the store creates its file there, provisioning needs the store, and the session needs
  // the store and the disk. Destruction runs backwards, so the store is gone before its directory.
  testing::TemporaryDirectory directory_;
  StateStore store_;
  std::string disk_;
  Session session_;
};

TEST_F(TokenSessionTest, ChecksEveryBlockBeforeTheHandler) {
  struct Case {
    const char* what;
    Direction direction;
    Bytes block;
    Bytes data;
    std::uint16_t status;
  };
  // Takes the block by value, so `store_block` keeps its correct check byte for the last row while
  // another row spoils a copy.
  auto with = [](Bytes block, std::size_t index, std::uint8_t value) {
    block[index] = value;
    return block;
  };
  const Bytes store_data{0, 0, 0, 0};
  Bytes store_block = with(Block(kStore), 14, CheckByte(store_data));
  // Some rows also fix which check comes first. A guarded write with a wrong check byte must
  // report the check byte although the PIN is missing too; with the check byte right, the PIN is
  // reported. For a read, a nonzero byte 14 is a malformed block and not a mismatch.
  const std::vector<Case> cases = {
      {"short block", kIn, Bytes(15, 0xFE), {}, kMalformedBlock},
      {"no block", kIn, {}, {}, kMalformedBlock},
      {"marker", kIn, with(Block(kEcho), 0, 0xFD), {}, kMalformedBlock},
      {"unknown code", kIn, Block(0x50), {}, kNoCommand},
      {"read sent as a write", kOut, Block(kEcho), {}, kWrongDirection},
      {"continuation read sent as a write", kOut, Block(kContinueRead, 0, 2), {}, kWrongDirection},
      {"check byte of a write", kOut, with(store_block, 14, store_block[14] ^ 1), store_data, kCheckByteMismatch},
      {"check byte of a read", kIn, with(Block(kEcho), 14, 1), {}, kMalformedBlock},
      {"reserved byte 3", kIn, with(Block(kEcho), 3, 1), {}, kMalformedBlock},
      {"reserved byte 13", kIn, with(Block(kEcho), 13, 1), {}, kMalformedBlock},
      {"byte 3 of a command that uses it", kIn, with(Block(kByteThree), 3, 9), {}, kDone},
      {"byte 4 of a command that uses byte 3", kIn, with(Block(kByteThree), 4, 9), {}, kMalformedBlock},
      {"P2 of a plain command", kIn, Block(kEcho, 0, 1), {}, kWrongParameter},
      {"P2 of its own", kIn, Block(kByteThree, 0, 7), {}, kDone},
      {"P2 of a long write", kOut, Block(kCollect, 0, 2), {}, kWrongParameter},
      {"check byte before the PIN", kOut, with(Block(kGuardedWrite), 14, 1), {}, kCheckByteMismatch},
      {"the PIN", kOut, Block(kGuardedWrite), {}, kPinNotChecked},
      {"well-formed", kOut, store_block, store_data, kDone},
  };
  for (const Case& test : cases) {
    runs.clear();
    ExchangeResult result = session_.Exchange(test.direction, test.block, test.data, 64);
    EXPECT_EQ(result.status, test.status) << test.what;
    // A refused block must not reach its handler, and an accepted one reaches it exactly once.
    EXPECT_EQ(runs.size(), test.status == kDone ? 1u : 0u) << test.what;
  }
}

TEST_F(TokenSessionTest, CutsAReadToTheOfferedLength) {
  EXPECT_EQ(Read(kEcho, 0, 4).data, Pattern(4));
  EXPECT_EQ(Read(kEcho, 0, 100).data, Pattern(10));
  EXPECT_EQ(Read(kContinueRead, 2, 100).status, kNotAllowed) << "a plain read is no long read";
}

TEST_F(TokenSessionTest, JoinsTheNumberedPartsOfALongWriteAndRunsItOnce) {
  EXPECT_EQ(Write(kCollect, 1, Filled(kPart, 0), 7).status, kFirstPartTaken);
  // 2 to 255, then 256 is sent as 1: 255 continuations after the first part.
  for (unsigned index = 1; index <= 255; ++index) {
    // Index 1 is sent as part 2, index 254 as 255, and index 255, the 256th part, as 1. Each part
    // is filled with its index, so its place in the joined data can be checked below.
    std::uint8_t part = PartNumber(index + 1);
    ASSERT_EQ(Write(kContinueWrite, part, Filled(kPart, static_cast<std::uint8_t>(index))).status,
              kContinuationTaken + part)
        << "continuation " << index;
  }
  EXPECT_TRUE(runs.empty()) << "nothing runs before the last part";
  EXPECT_EQ(Write(kContinueWrite, 0, Filled(100, 0xEE)).status, kDone);
  ASSERT_EQ(runs.size(), 1u);
  // The handler sees the code, P1 and P2 of the first block, not those of the continuation that
  // completed the transfer.
  EXPECT_EQ(runs[0].code, kCollect);
  EXPECT_EQ(runs[0].p1, 7);
  EXPECT_EQ(runs[0].p2, 1);
  const Bytes& data = run_data[0];
  ASSERT_EQ(data.size(), 256 * kPart + 100);
  // The last byte of each full part must equal its index, which catches parts that were lost,
  // repeated or swapped.
  for (std::size_t part = 0; part < 256; ++part) EXPECT_EQ(data[part * kPart + kPart - 1], part) << part;
  EXPECT_EQ(data.back(), 0xEE);
  EXPECT_EQ(Write(kContinueWrite, 0, Filled(100, 0)).status, kNotAllowed) << "the transfer is over";
}

TEST_F(TokenSessionTest, EndsALongWriteAtAWrongPartAndNeverRunsIt) {
  struct Step {
    std::uint8_t code;
    std::uint8_t p2;
    std::size_t length;  // of the data; a read's offer
    std::uint16_t status;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // All cases share one session, and each must leave it with no open transfer for the next. A part
  // other than the last must be exactly kPart long, while the last may be shorter but not empty.
  // The PIN case relies on no earlier case having run kCheckPin.
  const std::vector<Case> cases = {
      {"part out of order", {{kCollect, 1, kPart, kFirstPartTaken}, {kContinueWrite, 3, kPart, kWrongParameter}}},
      {"part number skipped",
       {{kCollect, 1, kPart, kFirstPartTaken},
        {kContinueWrite, 2, kPart, kContinuationTaken + 2},
        {kContinueWrite, 2, kPart, kWrongParameter}}},
      {"short continuation", {{kCollect, 1, kPart, kFirstPartTaken}, {kContinueWrite, 2, 100, kWrongLength}}},
      {"empty last part", {{kCollect, 1, kPart, kFirstPartTaken}, {kContinueWrite, 0, 0, kWrongLength}}},
      {"short first part", {{kCollect, 1, 100, kWrongLength}}},
      {"another command between", {{kCollect, 1, kPart, kFirstPartTaken}, {kEcho, 0, 10, kDone}}},
      {"a read continuation between", {{kCollect, 1, kPart, kFirstPartTaken}, {kContinueRead, 2, 10, kNotAllowed}}},
      {"no transfer", {}},
      {"the PIN, at the first part", {{kGuardedWrite, 1, kPart, kPinNotChecked}}},
  };
  for (const Case& test : cases) {
    runs.clear();
    for (const Step& step : test.steps) {
      ExchangeResult result = step.code == kEcho || step.code == kContinueRead
                                  ? Read(step.code, step.p2, step.length)
                                  : Write(step.code, step.p2, Filled(step.length, 1));
      ASSERT_EQ(result.status, step.status) << test.what;
    }
    // A well-formed last part is the probe: had the broken transfer survived, this would complete
    // it and run the handler.
    EXPECT_EQ(Write(kContinueWrite, 0, Filled(10, 1)).status, kNotAllowed) << test.what;
    // Looks for kCollect instead of expecting an empty list, because the kEcho sent in between
    // does run.
    for (const Command& run : runs) EXPECT_NE(run.code, kCollect) << test.what;
  }
}

TEST_F(TokenSessionTest, TakesALongWriteOfAtMost32MiB) {
  constexpr int kFullParts = 512;  // 32 MiB
  const Bytes part = Filled(kPart, 5);
  // The pass that fits must come first: only `runs` is cleared here, and that pass expects
  // `run_data` to hold a single entry.
  for (bool over : {false, true}) {
    runs.clear();
    ASSERT_EQ(Write(kCollect, 1, part).status, kFirstPartTaken);
    // Past 256 parts the numbers run 255, 1, 1, 2, ...
    for (int index = 1; index < kFullParts - (over ? 0 : 1); ++index) {
      std::uint8_t number = PartNumber(static_cast<unsigned>(index) + 1);
      ASSERT_EQ(Write(kContinueWrite, number, part).status, kContinuationTaken + number) << index;
    }
    if (over) {
      EXPECT_EQ(Write(kContinueWrite, 0, Filled(1, 5)).status, kNoRoom);
      EXPECT_TRUE(runs.empty());
      EXPECT_EQ(Write(kContinueWrite, 0, Filled(1, 5)).status, kNotAllowed) << "the transfer is over";
    } else {
      EXPECT_EQ(Write(kContinueWrite, 0, part).status, kDone);
      ASSERT_EQ(run_data.size(), 1u);
      EXPECT_EQ(run_data[0].size(), std::size_t{32} << 20);
    }
  }
}

TEST_F(TokenSessionTest, AnswersTheFirstPartOfCommonDataAsDone) {
  EXPECT_EQ(Write(kCommonData, 1, Filled(kPart, 1)).status, kDone);
  // The kDone above did not mean that the handler had run: it runs once, here, with both parts
  // joined into 65539 bytes.
  EXPECT_EQ(Write(kContinueWrite, 0, Filled(3, 2)).status, kDone);
  ASSERT_EQ(run_data.size(), 1u);
  EXPECT_EQ(run_data[0].size(), kPart + 3);
}

TEST_F(TokenSessionTest, GatesALongWriteByThePinAtItsFirstPart) {
  EXPECT_EQ(Write(kGuardedWrite, 1, Filled(kPart, 1)).status, kPinNotChecked);
  EXPECT_EQ(Write(kCheckPin, 0, {}).status, kDone);
  EXPECT_EQ(Write(kGuardedWrite, 1, Filled(kPart, 1)).status, kFirstPartTaken);
  EXPECT_EQ(Write(kContinueWrite, 0, Filled(1, 1)).status, kDone);
  // Takes the last run because kCheckPin was recorded before it. The refused first attempt left no
  // entry and no open transfer.
  EXPECT_EQ(runs.back().code, kGuardedWrite);
}

TEST_F(TokenSessionTest, ServesALongReadInOfferedPartsUntilNothingIsLeft) {
  const Bytes whole = Pattern(300);
  ExchangeResult first = Read(kLongRead, 1, 100, 30);
  ASSERT_EQ(first.status, kDone);
  EXPECT_EQ(first.data, Bytes(whole.begin(), whole.begin() + 100));
  // Each part may offer a different length: 100 and 150 bytes leave 50 of the 300, so the next
  // offer of 150 is filled only in part. The end is reported by a further request, which also
  // closes the read.
  EXPECT_EQ(Read(kContinueRead, 2, 150).data, Bytes(whole.begin() + 100, whole.begin() + 250));
  EXPECT_EQ(Read(kContinueRead, 3, 150).data, Bytes(whole.begin() + 250, whole.end()));
  EXPECT_EQ(Read(kContinueRead, 4, 150).status, kNothingMoreToRead);
  EXPECT_EQ(Read(kContinueRead, 5, 150).status, kNotAllowed) << "the read is over";
  // The continuations are served from the answer of the first request, without running the handler
  // again.
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(TokenSessionTest, NumbersLongReadPartsFrom2To255Then1And1) {
  const Bytes whole = Pattern(300);
  Bytes read = Read(kLongRead, 1, 1, 30).data;
  unsigned sequence = 2;
  for (;; ++sequence) {
    ExchangeResult part = Read(kContinueRead, PartNumber(sequence), 1);
    if (part.status == kNothingMoreToRead) break;
    ASSERT_EQ(part.status, kDone) << "part " << sequence << " after " << read.size() << " bytes";
    Append(read, part.data);
  }
  EXPECT_EQ(read, whole);
  // 299 continuations of a byte each, then the one that found nothing.
  EXPECT_EQ(sequence, 301u);
  ASSERT_EQ(Read(kLongRead, 1, 1, 30).status, kDone);
  for (unsigned next = 2; next < 256; ++next) ASSERT_EQ(Read(kContinueRead, PartNumber(next), 1).status, kDone);
  EXPECT_EQ(Read(kContinueRead, 1, 1).status, kDone) << "256 is sent as 1";
  // By now 256 of the 300 bytes have been read, so the refusal comes from the number and not from
  // the end of the data.
  EXPECT_EQ(Read(kContinueRead, 2, 1).status, kWrongParameter) << "257 is 1 again, not 2";
}

TEST_F(TokenSessionTest, EndsALongReadAtAWrongPart) {
  ASSERT_EQ(Read(kLongRead, 1, 10, 30).status, kDone);
  // A wrong number ends the read, so even the right number, 2, is refused afterwards. The blocks
  // below show the same for another command and for a write continuation.
  EXPECT_EQ(Read(kContinueRead, 3, 10).status, kWrongParameter);
  EXPECT_EQ(Read(kContinueRead, 2, 10).status, kNotAllowed);

  ASSERT_EQ(Read(kLongRead, 1, 10, 30).status, kDone);
  EXPECT_EQ(Read(kEcho, 0, 10).status, kDone);
  EXPECT_EQ(Read(kContinueRead, 2, 10).status, kNotAllowed);

  ASSERT_EQ(Read(kLongRead, 1, 10, 30).status, kDone);
  EXPECT_EQ(Write(kContinueWrite, 2, Filled(kPart, 0)).status, kNotAllowed);
  EXPECT_EQ(Read(kContinueRead, 2, 10).status, kNotAllowed);
}

TEST_F(TokenSessionTest, KeepsAWritersChangesOnlyWhenItSucceedsOrAsksTo) {
  struct Case {
    const char* what;
    Bytes data;  // status, keep on refusal, throw, marker
    std::uint16_t status;
    bool kept;
  };
  // The last byte differs in each row, so a value left by another case is noticed. The "failed"
  // row asks to be kept as well, but Store throws before it can set that on its answer.
  const std::vector<Case> cases = {
      {"done", {0x00, 0x00, 0, 0, 0x11}, kDone, true},
      {"refused", {0x6A, 0x80, 0, 0, 0x22}, kMalformedRecord, false},
      {"refused, kept", {0x63, 0xC2, 1, 0, 0x33}, 0x63C2, true},
      {"failed", {0x00, 0x00, 1, 1, 0x44}, kStorageFailed, false},
  };
  // Holds what must be stored after each case, starting from what provisioning left; a case that
  // is not kept must bring back the value of the last kept one.
  Bytes stored = UploadInfo();
  for (const Case& test : cases) {
    // Gives Store random bytes to take; without them the final check of each case would hold
    // trivially.
    ASSERT_EQ(Read(kIssueRandom, 0, 16).status, kDone);
    EXPECT_EQ(Write(kStore, 0, test.data).status, test.status) << test.what;
    if (test.kept) stored = test.data;
    EXPECT_EQ(UploadInfo(), stored) << test.what;
    const auto& pending = session_.state().pending_result;
    EXPECT_EQ(pending ? pending->bytes : Bytes(), stored) << test.what << ": the session follows the state";
    // Unlike the pending result, used random bytes do not come back when the command's changes are
    // undone.
    EXPECT_FALSE(session_.state().last_random) << test.what << ": random bytes stay used up";
  }
}

}  // namespace
}  // namespace ovix::sim::token
