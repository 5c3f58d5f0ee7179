// Requests on the token socket, whole or in pieces, and the ones that break the stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "token/frame_reader.h"

namespace ovix::sim::token {
namespace {

// Feeds a FrameReader the bytes of the socket protocol and compares the requests it builds with
// expected ones. Small builders make the frames and, separately, the matching requests, so the two
// sides must be changed together. The reader is used in a cycle: Feed takes bytes up to the end of
// one request and returns how many it used, complete() then holds, and Take hands the request over
// before Feed accepts more. The same frames are fed whole, byte by byte and back to back, and a
// last test covers frames that leave the reader broken.
void AppendLittleEndian(Bytes& to, std::uint64_t value, std::size_t width) {
  for (std::size_t index = 0; index < width; ++index) to.push_back(static_cast<std::uint8_t>(value >> 8 * index));
}

Bytes OpenFrame(std::size_t length) {
  Bytes frame{0x02};
  AppendLittleEndian(frame, length, 2);
  frame.resize(frame.size() + length, 'x');
  return frame;
}

// The layout is opcode, direction, block length, block, then a four-byte little-endian length.
// Only direction 0 carries data after it; for direction 1 the length is what the client offers to
// receive. Without data the frame ends on the last length byte, where an excessive length has to
// be noticed.
Bytes ExchangeFrame(std::uint8_t direction, std::size_t block_length, std::uint32_t length, bool with_data = true) {
  Bytes frame{0x03, direction, static_cast<std::uint8_t>(block_length)};
  for (std::size_t index = 0; index < block_length; ++index) frame.push_back(static_cast<std::uint8_t>(0xA0 + index));
  AppendLittleEndian(frame, length, 4);
  if (direction == 0 && with_data) {
    for (std::uint32_t index = 0; index < length; ++index) frame.push_back(static_cast<std::uint8_t>(index * 7));
  }
  return frame;
}

ExchangeRequest Exchange(Direction direction, std::size_t block_length, Bytes data, std::uint32_t offered) {
  ExchangeRequest request{direction, {}, std::move(data), offered};
  for (std::size_t index = 0; index < block_length; ++index) {
    request.block.push_back(static_cast<std::uint8_t>(0xA0 + index));
  }
  return request;
}

// Has to produce the same bytes as the data loop in ExchangeFrame. Values wrap at 256, so index 37
// gives 259, stored as 3.
Bytes Pattern(std::size_t length) {
  Bytes data;
  for (std::size_t index = 0; index < length; ++index) data.push_back(static_cast<std::uint8_t>(index * 7));
  return data;
}

struct WellFormed {
  const char* what;
  Bytes frame;
  Request request;
};

// The limits are included as valid cases: 255 bytes of identification, a 16-byte block and 65536
// bytes of data or offer. In the fault frame the numbers are little-endian, so 02 01 00 00 is 258,
// 86 6A is 0x6A86 and E8 03 00 00 is 1000.
std::vector<WellFormed> WellFormedFrames() {
  return {
      {"list", {0x01}, ListRequest{}},
      {"open, empty", OpenFrame(0), OpenRequest{""}},
      {"open, longest", OpenFrame(255), OpenRequest{std::string(255, 'x')}},
      {"write", ExchangeFrame(0, 16, 3), Exchange(Direction::kToToken, 16, Pattern(3), 0)},
      {"write, no block", ExchangeFrame(0, 0, 0), Exchange(Direction::kToToken, 0, {}, 0)},
      {"write, largest", ExchangeFrame(0, 16, 65536), Exchange(Direction::kToToken, 16, Pattern(65536), 0)},
      {"read, largest offer", ExchangeFrame(1, 16, 65536), Exchange(Direction::kFromToken, 16, {}, 65536)},
      {"set fault", {0x80, 4, 0x02, 0x01, 0, 0, 0x86, 0x6A, 0xE8, 0x03, 0, 0, 3, 0, 0, 0},
       SetFaultRequest{4, 258, 0x6A86, 1000, 3}},
      {"clear faults", {0x81}, ClearFaultsRequest{}},
  };
}

TEST(TokenFrameReader, ReadsEachRequestWholeOrByteByByte) {
  for (const WellFormed& frame : WellFormedFrames()) {
    FrameReader whole;
    ASSERT_EQ(whole.Feed(frame.frame), frame.frame.size()) << frame.what;
    ASSERT_TRUE(whole.complete()) << frame.what;
    EXPECT_EQ(whole.Take(), frame.request) << frame.what;
    // Taking the request also resets the reader, which the stream test relies on when it reuses
    // one.
    EXPECT_FALSE(whole.started()) << frame.what;

    FrameReader trickled;
    for (std::size_t index = 0; index < frame.frame.size(); ++index) {
      // Checked before each byte, so a reader that completes early fails here and not only at the
      // end.
      ASSERT_FALSE(trickled.complete()) << frame.what << " at " << index;
      ASSERT_EQ(trickled.Feed(ByteView(frame.frame).subspan(index, 1)), 1u) << frame.what << " at " << index;
    }
    ASSERT_TRUE(trickled.complete()) << frame.what;
    EXPECT_EQ(trickled.Take(), frame.request) << frame.what;
  }
}

TEST(TokenFrameReader, TakesOneRequestAtATimeFromAStream) {
  Bytes stream;
  for (const WellFormed& frame : WellFormedFrames()) Append(stream, frame.frame);
  FrameReader reader;
  ByteView rest = stream;
  for (const WellFormed& frame : WellFormedFrames()) {
    // The reader gets everything left but must stop at the end of the first request, because the
    // count it returns is how the caller finds the next one.
    std::size_t taken = reader.Feed(rest);
    EXPECT_EQ(taken, frame.frame.size()) << frame.what;
    ASSERT_TRUE(reader.complete()) << frame.what;
    EXPECT_EQ(reader.Feed(rest.subspan(taken)), 0u) << "nothing more until the request is taken";
    EXPECT_EQ(reader.Take(), frame.request) << frame.what;
    rest = rest.subspan(taken);
  }
  EXPECT_TRUE(rest.empty());
}

TEST(TokenFrameReader, StopsAtTheFirstByteThatBreaksTheProtocol) {
  struct Broken {
    const char* what;
    Bytes frame;  // breaks at its last byte
  };
  // A bad length is refused as soon as its last byte is in, without waiting for the content: 00 01
  // is 256, one over the limit of 255. In the direction case the stream breaks at the third byte,
  // so the direction is judged only once the block length has arrived.
  const std::vector<Broken> cases = {
      {"unknown opcode", {0x04}},
      {"opcode zero", {0x00}},
      {"unknown control opcode", {0x82}},
      {"identification too long", Bytes{0x02, 0x00, 0x01}},
      {"block too long", {0x03, 0x00, 17}},
      {"no such direction", {0x03, 0x02, 16}},
      {"data too long", ExchangeFrame(0, 16, 65537, false)},
      {"offer too large", ExchangeFrame(1, 16, 65537)},
  };
  for (const Broken& broken : cases) {
    Bytes stream = broken.frame;
    // Each 0x01 alone is a list request, so a reader that skipped the bad frame and resumed would
    // become complete.
    stream.insert(stream.end(), 32, 0x01);  // what would read as well-formed requests
    FrameReader reader;
    EXPECT_EQ(reader.Feed(stream), broken.frame.size()) << broken.what;
    EXPECT_TRUE(reader.broken()) << broken.what;
    // Being broken is final: later bytes are not consumed, however valid they look.
    EXPECT_EQ(reader.Feed(ByteView(stream).subspan(broken.frame.size())), 0u) << broken.what;
    EXPECT_FALSE(reader.complete()) << broken.what;
  }
}

}  // namespace
}  // namespace ovix::sim::token
