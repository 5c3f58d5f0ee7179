#include <gtest/gtest.h>

#include <cstdint>

#include "frame/last_error.h"

namespace ovix {
namespace {

TEST(LastErrorTextTest, FormatsByRangeOfTheStatus) {
  struct Case {
    std::uint32_t status;
    const char* text;
  };
  const Case cases[] = {
      {0, "00"},
      // A set top byte shows all eight digits, in lower case.
      {0x80000000u, "80000000"},
      {0x01000000u, "01000000"},
      {0xFFFFFFFFu, "ffffffff"},
      {0x0ABCDEF0u, "0abcdef0"},
      // Below that, "09" and the value modulo 0xFFFF (not 0x10000).
      {2, "090002"},
      {0xD201, "09d201"},
      {0xD200, "09d200"},
      {0xF103, "09f103"},
      {0xFFFE, "09fffe"},
      {0xFFFF, "090000"},
      {0x10000, "090001"},
      {0x12345, "092346"},
      {0xFFFFFF, "0900ff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LastErrorText(c.status), c.text) << std::hex << "0x" << c.status;
  }
}

TEST(RecordStatusTest, StoresTheStatusAndReportsWhetherItIsZero) {
  struct Case {
    std::uint32_t status;
    int result;
  };
  // Zero last, so a stale failure must be overwritten by the success.
  const Case cases[] = {
      {0xD201, kFailed}, {1, kFailed}, {0x80000000u, kFailed}, {0xFFFFFFFFu, kFailed}, {0, kOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordStatus(c.status), c.result) << std::hex << "0x" << c.status;
    EXPECT_EQ(LastError(), c.status) << std::hex << "0x" << c.status;
  }
}

}  // namespace
}  // namespace ovix
