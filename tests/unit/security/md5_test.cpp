/*
 * Checks OX_MD5, which writes the digest of upper-cased input as 32 capital hex digits and a NUL.
 * The mode decides whether the second argument is the text itself (0 and 0x100 here) or the path
 * of a file holding it (1, -1 and 0x1FF). Both ways run over the same kTexts table, and the file
 * test adds contents that only a file can have. Refused input gives -3 and leaves the output
 * buffer untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ovixbase.h"
#include "support/temporary_directory.h"

namespace ovix {
namespace {

constexpr char kDigestOfEmpty[] = "D41D8CD98F00B204E9800998ECF8427E";
constexpr char kDigestOfABC[] = "902FBDD2B1DF0C4F70B4A5D23525E932";

// Expected digests were computed independently over the upper-cased texts.
struct DigestCase {
  std::string content;
  const char* digest;
};

const DigestCase kTexts[] = {
    {"A", "7FC56270E7A70FA81A5935B72EACBE29"},
    {"a", "7FC56270E7A70FA81A5935B72EACBE29"},
    {"abc", kDigestOfABC},
    {"ABC", kDigestOfABC},
    {"aBc", kDigestOfABC},
    {"message digest", "FAF9F226AB49F7C419AEDC35548F9E78"},
    {"abcdefghijklmnopqrstuvwxyz", "437BBA8E0BF58337674F4539E75186AC"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "CF4D18AB362C18772F1032B29AD76AF6"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
    // Bytes of a GBK character stay as they are; only the Latin letter changes.
    {"\xe4\xb8\xad" "a", "36C531C5B7529C2B171EC1FE09B15ECA"},
};

// The buffer starts as forty '#' characters, so callers can see what was written: 33 characters on
// success, none on refusal.
std::string Md5(int mode, const char* text, int* result) {
  std::string out(40, '#');
  *result = OX_MD5(mode, text, out.data());
  return out;
}

TEST(Md5Test, DigestsTheUpperCasedText) {
  // 0x100 behaves like 0, and in the file test 0x1FF behaves like 1, so a mode's higher bits must
  // not turn text into a path.
  for (int mode : {0, 0x100}) {
    for (const DigestCase& c : kTexts) {
      int result = -99;
      std::string out = Md5(mode, c.content.c_str(), &result);
      EXPECT_EQ(result, 0) << c.content;
      EXPECT_EQ(out.substr(0, 33), std::string(c.digest) + '\0') << c.content << " mode " << mode;
      EXPECT_EQ(out[33], '#');
    }
  }
}

TEST(Md5Test, RefusesAMissingOrEmptyTextAndLeavesOutAlone) {
  int result = 0;
  EXPECT_EQ(Md5(0, "", &result), std::string(40, '#'));
  EXPECT_EQ(result, -3);
  EXPECT_EQ(Md5(0, nullptr, &result), std::string(40, '#'));
  EXPECT_EQ(result, -3);
  EXPECT_EQ(Md5(1, nullptr, &result), std::string(40, '#'));
  EXPECT_EQ(result, -3);
  EXPECT_EQ(OX_MD5(0, "abc", nullptr), -3);
}

class Md5FileTest : public ::testing::Test {
 protected:
  // Each call makes a new file, and the unnamed stream closes at the end of its statement, so the
  // content is on disk before the path is returned.
  std::string Write(const std::string& content) {
    std::filesystem::path path = directory_.path() / ("file" + std::to_string(++files_));
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  testing::TemporaryDirectory directory_;
  int files_ = 0;
};

TEST_F(Md5FileTest, DigestsTheUpperCasedContentUpToTheFirstZeroByte) {
  std::vector<DigestCase> cases(std::begin(kTexts), std::end(kTexts));
  // An empty file is digested, whereas an empty text is refused.
  cases.push_back({"", kDigestOfEmpty});
  // The explicit length keeps the zero byte in the content; the digest covers only "AB".
  cases.push_back({std::string("ab\0c", 4), "B86FC6B051F63D73DE262D4C34E3A0A9"});
  cases.push_back({std::string("\0abc", 4), kDigestOfEmpty});
  // Longer than one read, with and without a zero byte past the first.
  cases.push_back({std::string(200000, 'a'), "7F11A7875A8F7BD91F27B68878DD39DC"});
  cases.push_back({std::string(70000, 'a') + '\0' + "tail", "757BF89552CE59B233AB47797FE563E9"});
  for (int mode : {1, -1, 0x1FF}) {
    for (const DigestCase& c : cases) {
      std::string path = Write(c.content);
      int result = -99;
      std::string out = Md5(mode, path.c_str(), &result);
      EXPECT_EQ(result, 0) << c.content.size() << " bytes";
      EXPECT_EQ(out.substr(0, 33), std::string(c.digest) + '\0') << c.content.substr(0, 20);
    }
  }
}

// Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends, so a
// plain open and read would hang here instead of returning -3.
TEST_F(Md5FileTest, RefusesWhatIsNotAPlainFileWithoutWaitingOnIt) {
  const std::string fifo = (directory_.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (std::string path : {(directory_.path() / "missing").string(), directory_.path().string(),
                           std::string(), fifo, std::string("/dev/zero")}) {
    int result = 0;
    EXPECT_EQ(Md5(1, path.c_str(), &result), std::string(40, '#')) << path;
    EXPECT_EQ(result, -3) << path;
  }
}

}  // namespace
}  // namespace ovix
