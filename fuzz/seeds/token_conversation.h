// One connection's requests to the simulated token as the library makes them: command
// blocks with their check bytes, long writes in numbered parts, long reads with their
// continuations. Each exchange is also kept as the frame that the token socket carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "device/command_block.h"
#include "state/state_store.h"
#include "token/session.h"

namespace ovix::fuzz {

// The socket's frames that are not exchanges: the library's two, and ovix-sim's own
// fault switches (a refusal with 6A84 of the second exchange).
sim::Bytes ListFrame();
sim::Bytes OpenFrame(std::string_view disk);
sim::Bytes SetFaultFrame();
sim::Bytes ClearFaultsFrame();

class TokenConversation {
 public:
  TokenConversation(sim::StateStore& store, const std::string& disk) : session_(store, disk) {}

  // Throws when the token refuses: every seed is taken from a conversation that succeeds.
  void Write(CommandBlock block, sim::ByteView data);
  sim::Bytes Read(CommandBlock block, std::size_t offered);
  sim::Bytes LongRead(CommandBlock block);

  // Every exchange's frame so far, in order.
  const std::vector<sim::Bytes>& frames() const { return frames_; }

 private:
  sim::token::ExchangeResult Exchange(sim::token::Direction direction, CommandBlock block, sim::ByteView data,
                                      std::size_t offered);

  sim::token::Session session_;
  std::vector<sim::Bytes> frames_;
};

}  // namespace ovix::fuzz
