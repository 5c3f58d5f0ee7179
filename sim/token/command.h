// What a command handler sees and gives back, and the table that describes each command.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "state/database.h"
#include "token/status_words.h"

namespace ovix::sim::token {

enum class Direction : std::uint8_t { kToToken = 0, kFromToken = 1 };

// What lives only as long as the connection, as a token's RAM does.
struct SessionState {
  std::string disk;  // the token this connection opened (12 digits)
  std::optional<std::uint8_t> application;
  bool pin_checked = false;
  std::optional<Bytes> last_random;
  // What the token keeps for a read of code 14; the one-part read (P2 = 0) takes only what
  // its own encryption (code 30) left.
  struct PendingResult {
    Bytes bytes;
    bool from_encryption = false;
  };
  std::optional<PendingResult> pending_result;
  bool externally_authenticated = false;

  void LeaveResult(Bytes bytes) { pending_result = PendingResult{std::move(bytes), false}; }
  void LeaveEncryptionResult(Bytes bytes) { pending_result = PendingResult{std::move(bytes), true}; }

  // Random bytes are good for one use, whether the command that uses them succeeds or not.
  std::optional<Bytes> TakeRandom() {
    std::optional<Bytes> random = std::move(last_random);
    last_random.reset();
    return random;
  }
  // The 16 random bytes a challenge needs, used up; nothing when there are none of that size.
  std::optional<Bytes> TakeChallenge() {
    std::optional<Bytes> random = TakeRandom();
    if (!random || random->size() != 16) return std::nullopt;
    return random;
  }
};

struct Command {
  std::uint8_t code = 0;
  std::uint8_t p1 = 0;
  std::uint8_t p2 = 0;  // for a long write, the P2 of its first part
  std::array<std::uint8_t, 16> block{};
  Direction direction = Direction::kToToken;
  ByteView data;  // a write's data, all parts of a long write joined
  std::size_t offered = 0;  // a read's buffer size
};

struct Answer {
  std::uint16_t status = kDone;
  Bytes data;  // a read's reply
  // Serve `data` in parts, with continuation reads (code 31).
  bool long_read = false;
  // Keep the database changes although the status refuses (a wrong PIN's lost try).
  bool commit_on_refusal = false;

  static Answer Refuse(std::uint16_t status) {
    Answer answer;
    answer.status = status;
    return answer;
  }
  static Answer Reply(Bytes data) {
    Answer answer;
    answer.data = std::move(data);
    return answer;
  }
  static Answer LongReply(Bytes data) {
    Answer answer = Reply(std::move(data));
    answer.long_read = true;
    return answer;
  }
};

struct TokenContext {
  Database& database;  // inside the command's transaction, or the store's lock for reads
  SessionState& session;
};

using Handler = Answer (*)(TokenContext&, const Command&);

enum class Transfer : std::uint8_t {
  kSingle,
  kLongWrite,  // P2 is the continuation flag (codes 13, 21, 33, 34, 35, 36)
};

enum class Access : std::uint8_t {
  kReads,   // runs under the store's lock only
  kWrites,  // runs as one transaction, kept when the answer succeeds
};

struct CommandSpec {
  std::uint8_t code;
  // Code 23 goes either way; its handler tells its shapes apart.
  std::optional<Direction> direction;
  Transfer transfer;
  Access access;
  bool needs_pin;
  // Which of block bytes 3 to 13 the command may use (bit n for byte n); the rest are zero.
  std::uint16_t used_block_bytes;
  // P2 is the handler's to check (codes 14, 23, 37, 38); otherwise it must be zero
  // (continuation flags of long writes aside).
  bool handler_checks_p2;
  Handler handler;
};

// How the token takes `code`, or nothing for a code it does not know.
const CommandSpec* FindCommand(std::uint8_t code);

}  // namespace ovix::sim::token
