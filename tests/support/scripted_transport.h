// A transport whose token answers from a script, and records what it was sent.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "device/transport.h"

namespace ovix::testing {

inline constexpr const char* kTokenPath = "/dev/sg1#ven_OVIXDV&prod_ZELNORIK&rev_1.00";

// The token's answer to one exchange.
struct Answer {
  std::uint16_t status = 0;         // travels as fixed-format sense unless 0
  std::vector<std::uint8_t> data;   // for reads: the bytes the token delivers
  bool fails = false;               // the exchange itself fails
  std::vector<std::uint8_t> sense;  // raw sense, used instead of `status` when set
};

struct SentExchange {
  std::vector<std::uint8_t> block;
  Direction direction;
  std::vector<std::uint8_t> data;  // outgoing data
  std::size_t offered = 0;         // reads: the buffer size offered
  Deadline deadline;               // as the channel set it

  std::uint8_t code() const { return block.at(1); }
  std::uint8_t p1() const { return block.at(2); }
  std::uint8_t p2() const { return block.at(15); }
};

class ScriptedTransport final : public Transport {
 public:
  std::vector<std::string> disks = {kTokenPath};
  bool list_fails = false;
  bool open_fails = false;
  std::deque<Answer> script;
  // Answers every exchange beyond the script; without one such an exchange gets
  // status 0 and no data.
  std::function<Answer(const SentExchange&)> responder;
  std::vector<SentExchange> sent;
  std::vector<std::string> opened;
  std::vector<int> closed;

  // Queues `count` copies of an answer.
  void Expect(const Answer& answer, std::size_t count = 1) { script.insert(script.end(), count, answer); }

  bool List(std::vector<std::string>& paths) override;
  int Open(std::string_view path) override;
  bool Exchange(int descriptor, const ExchangeRequest& request, ExchangeReply& reply) override;
  void Close(int descriptor) override;

 private:
  int next_descriptor_ = 7;
};

}  // namespace ovix::testing
