// Queries: each mode's request and shape, and the refusals of requests that do not fit.
#include <gtest/gtest.h>

#include "invoice_commands_fixture.h"

namespace ovix::sim::token {
namespace {

class InvoiceQueriesTest : public InvoiceCommandsTest {
 protected:
  void SetUp() override {
    Select(7);
    MakeOut();
    MakeOut(4);
    issue_date_ = ToHex(ByteView(Query(16, RequestKey(7, 0))).subspan(2, 4));
  }
  Bytes WithDate(Bytes request, std::string_view date) {
    Append(request, *FromHex(date));
    return request;
  }
  std::string issue_date_;
};

TEST_F(InvoiceQueriesTest, AnswersEachRequestMode) {
  const Bytes state = Query(16, RequestKey(7, 1));
  ASSERT_EQ(state.size(), 9u);
  EXPECT_EQ(state[0], 0) << "flags";
  EXPECT_EQ(state[1], 4) << "kind";

  const Bytes first = Query(0, WithDate(RequestKey(7, 0), issue_date_));
  const Bytes second = Query(0, WithDate(RequestKey(7, 1), "00000000"));
  EXPECT_EQ(first[95], 0);
  EXPECT_EQ(second[95], 4);
  Bytes both = first;
  Append(both, second);
  EXPECT_EQ(Query(1, *FromHex("20000101" + issue_date_)), both);
  EXPECT_EQ(Query(1, *FromHex("20000101"
                              "20000102")),
            Bytes());

  // The range tail carries issued keys: key part 1 of type 7 is one byte longer issued.
  Bytes empty_day = Query(33, *FromHex("20000101"));
  EXPECT_EQ(empty_day, Bytes(2 * 10 + 8, 0));
}

TEST_F(InvoiceQueriesTest, AnswersEachReadModeAtOnce) {
  const Bytes times = ReadQuery(64);
  EXPECT_EQ(times.size(), 14u);
  EXPECT_EQ(ReadQuery(50), Hex("00000002 00000000 00000002"));
  Answer qualified = Read(QueryInvoices, 23, 50, {.p2 = 0x33});
  EXPECT_EQ(qualified.status, kDone) << "the qualifier is taken and ignored";
  EXPECT_EQ(Run(QueryInvoices, 23, 16, RequestKey(7, 0), {.byte3 = 0x33}).status, kDone);

  Unselect();
  EXPECT_EQ(Read(QueryInvoices, 23, 50).status, kNotAllowed);
  EXPECT_EQ(ReadQuery(48), Bytes()) << "needs no type";
}

TEST_F(InvoiceQueriesTest, RefusesRequestsThatDoNotFit) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    Bytes request;
    std::uint16_t status;
  };
  for (const Case& refused : {Case{"key without date", 0, RequestKey(7, 0), kWrongLength},
                              Case{"another day", 0, WithDate(RequestKey(7, 0), "20000101"), kNotFound},
                              Case{"no date", 0, WithDate(RequestKey(7, 0), "20001301"), kMalformedRecord},
                              Case{"unknown key", 0, WithDate(RequestKey(7, 4), "00000000"), kNotFound},
                              Case{"one date", 1, *FromHex("20000101"), kWrongLength},
                              Case{"no date in the range", 1, *FromHex("2000010120000132"), kMalformedRecord},
                              Case{"state of a number not issued", 16, RequestKey(7, 2), kNotFound},
                              Case{"state with a date", 16, WithDate(RequestKey(7, 0), "00000000"), kWrongLength},
                              Case{"a day of zeros", 33, Bytes(4, 0), kMalformedRecord},
                              Case{"mode 2", 2, {}, kWrongParameter}, Case{"mode 17", 17, {}, kWrongParameter}}) {
    SCOPED_TRACE(refused.what);
    Query(refused.mode, refused.request, refused.status);
  }
  EXPECT_EQ(Read(QueryInvoices, 23, 0).status, kWrongDirection) << "a request mode read";
  EXPECT_EQ(Run(QueryInvoices, 23, 50, {}).status, kWrongDirection) << "a read mode written";
  EXPECT_EQ(Run(QueryInvoices, 23, 16, RequestKey(7, 0), {.p2 = 1}).status, kWrongParameter);
  EXPECT_EQ(Read(QueryInvoices, 23, 50, {.byte3 = 1}).status, kMalformedBlock);
}

}  // namespace
}  // namespace ovix::sim::token
