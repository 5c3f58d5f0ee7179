// The exports whose long read has a stated size: a token that offers more parts than
// that size holds is asked for no part after the one that would pass it, and nothing of
// that part reaches the log, the caller or the proxy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"
#include "ovixbase.h"
#include "proxy/message_names.h"
#include "support/proxy_fixture.h"
#include "support/private_user_log.h"

namespace ovix {
namespace {

using testing::Answer;
using testing::Element;
using testing::ReplyWith;
using testing::SentExchange;
using Bytes = std::vector<std::uint8_t>;

// The token delivers its result in parts of this size, so that the part that passes a
// size is not the first.
constexpr std::size_t kPartLength = 5;
const std::string kChallenge = "00112233445566778899AABBCCDDEEFF";

// Part `index` of a result: its number, then bytes no other part has at that place.
Bytes Part(std::size_t index) {
  const auto number = static_cast<std::uint8_t>(index);
  return {0xC7, 0x5E, number, number, number};
}

bool IsRead(const SentExchange& exchange) { return exchange.code() == 14 || exchange.code() == 31; }

struct CappedExport {
  const char* name;
  std::size_t cap;  // bytes
  // Queues what comes before the read: the token's acceptance of the command that leaves
  // the result pending, and the proxy's challenge.
  std::function<void(testing::ScriptedTransport&, testing::ScriptedProxy&)> before;
  std::function<int(char* out)> call;
  bool answer_goes_to_proxy = false;
};

class LongReadCapsTest : public testing::ProxyTest {
 protected:
  void SetUp() override {
    ProxyTest::SetUp();
    OpenToken();
    Device().RecordSelectedInvoiceType(1, {.IssuedLength1 = 6, .IssuedLength2 = 4});
    std::strcpy(out.data(), "untouched");
  }
  void TearDown() override {
    Device().RecordSelectedInvoiceType(kNoInvoiceTypeSelected, {});
    ProxyTest::TearDown();
  }

  static const std::vector<CappedExport>& Exports() {
    static const std::string record = BytesToHex(Bytes(140, 0x11));
    static const std::vector<CappedExport> exports = {
        // Ten bytes of key parts and the seven of the issue time.
        {"OX_MakeoutInvo", 17, [](auto& token, auto&) { token.Expect({}); },
         [](char* out) { return OX_MakeoutInvo(0, record.c_str(), out); }},
        {"OX_ClientGenerateInsideAuth", 16, [](auto& token, auto&) { token.Expect({}); },
         [](char* out) { return OX_ClientGenerateInsideAuth(kChallenge.c_str(), out); }},
        {"OX_CheckDisk", 16,
         [](auto& token, auto& proxy) {
           proxy.Expect(ReplyWith({Element(gbk::kRandomNumber, kChallenge)}));
           token.Expect({});
         },
         [](char* out) { return OX_CheckDisk(out); }, true},
    };
    return exports;
  }

  std::size_t Reads() const { return std::count_if(token.sent.begin(), token.sent.end(), IsRead); }

  testing::PrivateUserLog user_log;
  // Room for what an unbounded read of the token's parts would give.
  std::vector<char> out = std::vector<char>(1 << 18);
};

TEST_F(LongReadCapsTest, ATokenOfferingMoreStopsAtThePartThatPassesTheSize) {
  for (const CappedExport& capped : Exports()) {
    SCOPED_TRACE(capped.name);
    token.sent.clear();
    const std::size_t proxy_requests = proxy.requests().size();
    capped.before(token, proxy);
    std::size_t parts = 0;
    token.responder = [&](const SentExchange&) -> Answer { return {.data = Part(parts++)}; };

    EXPECT_EQ(capped.call(out.data()), -1);
    EXPECT_EQ(LastError(), 0xF103u);
    EXPECT_STREQ(out.data(), "untouched");
    const std::size_t passing = capped.cap / kPartLength;
    EXPECT_EQ(Reads(), passing + 1) << "no part is asked for after the one that passes";
    const std::string log = user_log.Text();
    EXPECT_NE(log.find(BytesToHex(Part(passing - 1))), std::string::npos) << "the parts within the size are traced";
    EXPECT_EQ(log.find(BytesToHex(Part(passing))), std::string::npos) << "the part that passes is not";
    EXPECT_EQ(proxy.requests().size() - proxy_requests, capped.answer_goes_to_proxy ? 1u : 0u)
        << "nothing of the answer goes to the proxy, which only sent its challenge";
    token.responder = nullptr;
  }
}

TEST_F(LongReadCapsTest, AResultOfExactlyTheSizeIsTaken) {
  for (const CappedExport& capped : Exports()) {
    SCOPED_TRACE(capped.name);
    token.sent.clear();
    const std::size_t proxy_requests = proxy.requests().size();
    capped.before(token, proxy);
    Bytes result;
    for (std::size_t index = 0; result.size() < capped.cap; ++index) {
      Bytes part = Part(index);
      part.resize(std::min(part.size(), capped.cap - result.size()));
      result.insert(result.end(), part.begin(), part.end());
      token.Expect({.data = part});
    }
    token.Expect({.status = 0xD200});
    if (capped.answer_goes_to_proxy) proxy.Expect(ReplyWith({Element(gbk::kInsideAuthResult, "Verdict")}));

    ASSERT_EQ(capped.call(out.data()), 0);
    EXPECT_EQ(Reads(), (capped.cap + kPartLength - 1) / kPartLength + 1) << "and the token says it is done";
    if (capped.answer_goes_to_proxy) {
      EXPECT_STREQ(out.data(), "Verdict");
      ASSERT_EQ(proxy.requests().size(), proxy_requests + 2);
      EXPECT_EQ(testing::ElementText(proxy.requests().back(), gbk::kEncryptedRandom), BytesToHex(result));
    } else {
      EXPECT_EQ(std::string(out.data()), BytesToHex(result));
    }
  }
}

}  // namespace
}  // namespace ovix
