// One connection's conversation with the token it opened. Every command block passes the
// checks common to all commands here, long writes are put together and long reads served
// in parts here, so a handler sees only a whole, well-formed command; it runs under the
// store's lock, or as one transaction when it changes state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "common/bytes.h"
#include "state/state_store.h"
#include "token/command.h"

namespace ovix::sim::token {

using CommandLookup = const CommandSpec* (*)(std::uint8_t code);

struct ExchangeResult {
  std::uint16_t status = kDone;
  Bytes data;  // a read's reply, at most what was offered
};

class Session {
 public:
  Session(StateStore& store, std::string disk, CommandLookup lookup = FindCommand);

  ExchangeResult Exchange(Direction direction, ByteView block, ByteView data, std::size_t offered);

  const SessionState& state() const { return state_; }

 private:
  struct LongWrite {
    const CommandSpec* spec;
    Command first;  // its data is `data`, once the last part has arrived
    Bytes data;
    std::uint32_t next_part;  // the sequence number of the next continuation
  };
  struct LongRead {
    Bytes data;
    std::size_t served;
    std::uint32_t next_part;  // the sequence number of the next continuation
  };
  using TransferInProgress = std::variant<std::monostate, LongWrite, LongRead>;

  const CommandSpec* Find(std::uint8_t code) const;
  ExchangeResult BeginLongWrite(const CommandSpec& spec, const Command& command);
  ExchangeResult ContinueWrite(TransferInProgress transfer, const Command& command);
  ExchangeResult ContinueRead(TransferInProgress transfer, const Command& command);
  ExchangeResult Run(const CommandSpec& spec, const Command& command);
  Answer RunHandler(const CommandSpec& spec, const Command& command);
  ExchangeResult Deliver(Answer answer, const Command& command);

  StateStore& store_;
  CommandLookup lookup_;
  SessionState state_;
  TransferInProgress transfer_;
};

}  // namespace ovix::sim::token
