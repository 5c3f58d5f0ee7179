/*
 * Takes each call of the device layer, records it in a public list and answers from the fields a
 * test has set. Exchange is the core: it stores the request, picks an answer and turns that into
 * sense, a transferred count and data.
 */
#include "support/scripted_transport.h"

#include <algorithm>

namespace ovix::testing {

bool ScriptedTransport::List(std::vector<std::string>& paths) {
  if (list_fails) return false;
  paths.insert(paths.end(), disks.begin(), disks.end());
  return true;
}

int ScriptedTransport::Open(std::string_view path) {
  opened.emplace_back(path);
  return open_fails ? -1 : next_descriptor_++;
}

bool ScriptedTransport::Exchange(int, const ExchangeRequest& request, ExchangeReply& reply) {
  sent.push_back({{request.block.begin(), request.block.end()},
                  request.direction,
                  {request.outgoing.begin(), request.outgoing.end()},
                  request.incoming.size(),
                  request.deadline});
  Answer answer;
  // Queued answers go first, then the responder; with neither, the default Answer succeeds with
  // status 0.
  if (!script.empty()) {
    answer = std::move(script.front());
    script.pop_front();
  } else if (responder) {
    answer = responder(sent.back());
  }
  if (answer.fails) return false;
  if (!answer.sense.empty()) {
    reply.sense_length = std::min(answer.sense.size(), reply.sense.size());
    std::copy_n(answer.sense.begin(), reply.sense_length, reply.sense.begin());
  } else if (answer.status != 0) {
    // Status 0x6A82 puts 6A in byte 12 and 82 in byte 13. The length 18 is the first 8 bytes plus
    // the 10 announced in byte 7.
    reply.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0,
                   static_cast<std::uint8_t>(answer.status >> 8),
                   static_cast<std::uint8_t>(answer.status & 0xFF)};
    reply.sense_length = 18;
  }
  // The full size is reported even when the data exceeds the buffer offered, in which case nothing
  // is copied.
  reply.transferred = answer.data.size();
  if (request.direction == Direction::kFromToken && answer.data.size() <= request.incoming.size()) {
    std::copy(answer.data.begin(), answer.data.end(), request.incoming.begin());
  }
  return true;
}

void ScriptedTransport::Close(int descriptor) { closed.push_back(descriptor); }

}  // namespace ovix::testing
