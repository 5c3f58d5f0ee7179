// Each of the eleven messages, sent by the library's client to a running proxy: its main
// path checked against the token's keys, and its main refusals.
#include "proxy/proxy_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "common/invoice_codes.h"
#include "common/packed_decimal.h"
#include "device/data_package.h"
#include "invoice/invoice_encoding.h"
#include "proxy/error_numbers.h"
#include "proxy/scan_codes.h"
#include "sim/proxy_server_fixture.h"
#include "token/commands/device_commands.h"
#include "token/token_state.h"

namespace ovix::sim::proxy {
namespace {

// Sends requests through the library's client to the proxy the fixture started and compares the
// answers with values computed here from the same keys. KeyOf returns the keys as they were
// provisioned, so the expected ciphertexts do not come from the proxy. The disk state test also
// reads the shared store directly, and the key update test carries what the proxy issued on into
// the token's own command. The scan tests build an invoice's codes from one summary and check the
// proxy's verdict against that summary.
const std::string kRandom = "00112233445566778899AABBCCDDEEFF";
const std::string kFactor = "F0E1D2C3B4A5968778695A4B3C2D1E0F";

std::string HexOf(ByteView bytes) { return ToHex(bytes); }
// When FromHex yields no bytes, value() throws and gtest fails the test, so a malformed answer
// cannot slip through as an empty one.
Bytes BytesOfHex(std::string_view hex) { return FromHex(hex).value(); }

// gtest builds a new fixture for each test, so used challenges, installed keys and changed disk
// states do not carry over from one test to the next.
class ProxyMessagesTest : public ProxyServerTest {};

TEST_F(ProxyMessagesTest, InternalAuthenticationTakesEachChallengeOnce) {
  std::string challenge;
  ASSERT_EQ(RequestInsideAuth(client_, kDisk, challenge), 0u);
  ASSERT_EQ(challenge.size(), 32u);
  // The challenge is hex text of 16 bytes, one cipher block. The answer encrypts those bytes, not
  // their 32 characters, and goes back as hex.
  const std::string answer = HexOf(Encrypt(KeyOf(kInternalAuthenticationKey), BytesOfHex(challenge)));
  std::string result;
  EXPECT_EQ(InsideAuth(client_, kDisk, challenge, answer, 1, result), 0u);
  EXPECT_EQ(result, "00");
  EXPECT_EQ(InsideAuth(client_, kDisk, challenge, answer, 1, result), kInternalAuthenticationFailed) << "used up";

  ASSERT_EQ(RequestInsideAuth(client_, kDisk, challenge), 0u);
  // The right answer is computed before the wrong one is sent, so the second refusal below can
  // only come from the challenge being spent.
  const std::string right = HexOf(Encrypt(KeyOf(kInternalAuthenticationKey), BytesOfHex(challenge)));
  EXPECT_EQ(InsideAuth(client_, kDisk, challenge, kRandom, 1, result), kInternalAuthenticationFailed);
  EXPECT_EQ(InsideAuth(client_, kDisk, challenge, right, 1, result), kInternalAuthenticationFailed)
      << "a failed answer uses the challenge up too";

  std::string older;
  ASSERT_EQ(RequestInsideAuth(client_, kDisk, older), 0u);
  ASSERT_EQ(RequestInsideAuth(client_, kDisk, challenge), 0u);
  const std::string older_answer = HexOf(Encrypt(KeyOf(kInternalAuthenticationKey), BytesOfHex(older)));
  EXPECT_EQ(InsideAuth(client_, kDisk, older, older_answer, 1, result), kInternalAuthenticationFailed)
      << "a new challenge replaces the one before";

  // The value in right belongs to an earlier challenge, yet the expected number is
  // kNotAnApplication: the application type is judged before the answer is compared.
  ASSERT_EQ(RequestInsideAuth(client_, kDisk, challenge), 0u);
  EXPECT_EQ(InsideAuth(client_, kDisk, challenge, right, 2, result), kNotAnApplication);
  EXPECT_EQ(RequestInsideAuth(client_, kUnknownDisk, challenge), kNoSuchDisk);
}

TEST_F(ProxyMessagesTest, ExternalAuthenticationEncryptsUnderTheKeyOfItsType) {
  // Both key types use the same random number and application type 0, so a proxy that ignored the
  // key type would fail one of the two rounds.
  for (int key_type : {0, 1}) {
    std::string result;
    ASSERT_EQ(ExternalAuth(client_, kDisk, kRandom, 0, key_type, result), 0u);
    const Key& key = KeyOf(key_type == 0 ? kExternalAuthenticationKey0 : kExternalAuthenticationKey1);
    EXPECT_EQ(result, HexOf(Encrypt(key, BytesOfHex(kRandom)))) << key_type;
  }
  std::string result;
  EXPECT_EQ(ExternalAuth(client_, kDisk, kRandom, 0, 2, result), kWrongKeyType);
  EXPECT_EQ(ExternalAuth(client_, kDisk, kRandom, 7, 0, result), kNotAnApplication);
  // Dropping two digits leaves 30, which is still valid hex but only 15 bytes, so it is the length
  // that is refused.
  EXPECT_EQ(ExternalAuth(client_, kDisk, kRandom.substr(2), 0, 0, result), kWrongForm);
}

TEST_F(ProxyMessagesTest, SecureCommandTransformsAPackageThatChecks) {
  const Bytes data(40, 0x3C);
  const Bytes package = ::ovix::BuildDataPackage(::ovix::PackageHeader{16}, data, 0x21);
  std::string result;
  ASSERT_EQ(SecureCommand(client_, kDisk, kFactor, 1, HexOf(package), result), 0u);
  // The key in use is not the process key itself but the one derived from it with the request's
  // factor. The package is encrypted whole, header included.
  EXPECT_EQ(result, HexOf(Encrypt(Diversify(KeyOf(kProcessKey), BytesOfHex(kFactor)), package)));

  // A package without data is accepted too when its command and parameters belong together; this
  // case checks the return number only.
  const Bytes type_package = ::ovix::BuildDataPackage(::ovix::PackageHeader{18, 4, 1}, {});
  EXPECT_EQ(SecureCommand(client_, kDisk, kFactor, 1, HexOf(type_package), result), 0u);

  struct Damage {
    const char* what;
    Bytes package;
  };
  Bytes crc = package;
  // Flipping one bit with XOR changes the byte whatever its value was; storing a fixed value there
  // could happen to leave the package intact.
  crc[27] ^= 0x01;
  Bytes longer = package;
  // The surplus is 16 bytes, one whole cipher block, so it adds no partial block that could be the
  // reason for the refusal.
  longer.resize(package.size() + 16, 0x5A);
  const Damage damages[] = {
      {"header CRC", crc},
      {"more than the package", longer},
      {"a command no package carries", ::ovix::BuildDataPackage(::ovix::PackageHeader{13}, data)},
      {"a parameter the command does not take", ::ovix::BuildDataPackage(::ovix::PackageHeader{16, 1}, data)},
      {"half a package", Bytes(package.begin(), package.begin() + 256)},
  };
  for (const Damage& damage : damages) {
    EXPECT_EQ(SecureCommand(client_, kDisk, kFactor, 1, HexOf(damage.package), result), kPackageFailed) << damage.what;
  }
  // The undamaged package is sent here, so the refusal comes from application type 3 and not from
  // the package.
  EXPECT_EQ(SecureCommand(client_, kDisk, kFactor, 3, HexOf(package), result), kNotAnApplication);
}

TEST_F(ProxyMessagesTest, DataEncryptionRoundTripsOverSeveralChunks) {
  std::string plain;
  // The loop stops at exactly 40000 digits, which is 20000 bytes or 1250 blocks of 16, so the long
  // text ends on a block boundary and needs no padding.
  for (int index = 0; plain.size() < 40000; ++index) plain += "0123456789abcdef"[index % 16];
  std::string ciphertext;
  ASSERT_EQ(EncryptData(client_, kDisk, "", plain, kManagementKey, ciphertext), 0u);
  // Each chunk is encrypted on its own; ECB makes the chunks' results the whole's.
  EXPECT_EQ(ciphertext, HexOf(Encrypt(KeyOf(kManagementKey), BytesOfHex(plain))));
  std::string decrypted;
  ASSERT_EQ(DecryptData(client_, kDisk, "", ciphertext, kManagementKey, decrypted), 0u);
  // The proxy's hex comes back in upper case while the text was built with a to f. The cast to
  // unsigned char keeps std::toupper within the range it is defined for.
  for (char& c : plain) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(decrypted, plain);

  std::string short_ciphertext;
  ASSERT_EQ(EncryptData(client_, kDisk, kFactor, "0102", kClockKey, short_ciphertext), 0u);
  // A factor that is not empty selects a diversified key; the long text above was sent with an
  // empty factor and is encrypted under the stored key as it stands.
  const Key diversified = Diversify(KeyOf(kClockKey), BytesOfHex(kFactor));
  // Two bytes are given, so fourteen bytes of 80 follow: 4 digits plus 14 times 2 make the 32
  // digits of one block.
  std::string padded = "0102";
  while (padded.size() < 32) padded += "80";
  EXPECT_EQ(short_ciphertext, HexOf(Encrypt(diversified, BytesOfHex(padded)))) << "a short chunk is padded with 80";
}

TEST_F(ProxyMessagesTest, DataEncryptionRefusesWhatItCannotEncrypt) {
  std::string result;
  // The id 1234 has the right form but names no key, whereas 30O0 below contains the letter O and
  // already fails on form.
  EXPECT_EQ(EncryptData(client_, kDisk, "", kRandom, "1234", result), kNoSuchKey);
  EXPECT_EQ(EncryptData(client_, kDisk, "", "ABC", kManagementKey, result), kWrongForm) << "odd chunks go unpadded";
  EXPECT_EQ(DecryptData(client_, kDisk, "", kRandom, "30O0", result), kWrongForm);
  EXPECT_EQ(EncryptData(client_, kDisk, "", "XY", kManagementKey, result), kWrongForm);
  EXPECT_EQ(EncryptData(client_, kUnknownDisk, "", kRandom, kManagementKey, result), kNoSuchDisk);
}

// The token, given the random bytes the proxy was given, installs what the proxy issued.
TEST_F(ProxyMessagesTest, KeyUpdatesAreWhatTheTokenAccepts) {
  std::string issued;
  for (std::string_view key_id : kKeyIds) {
    // The header repeats the id of the key to be replaced, and the proxy compares the two;
    // KeyUpdateRefusesAHeaderOfAnotherKey covers a mismatch.
    const std::string header = "84d4" + std::string(key_id) + "14";
    std::string result;
    // The factor is arbitrary text. The token is not given it further down, so what the proxy
    // issues has to be acceptable without it.
    ASSERT_EQ(UpdateKey(client_,
                        {.disk = kDisk,
                         .command_header = header,
                         .random = kRandom,
                         .key_id = key_id,
                         .system_id = "00",
                         .factor = "not used"},
                        result),
              0u)
        << key_id;
    ASSERT_EQ(result.size(), 50u);
    issued += result;
  }
  // This must run before the token's command below, which does replace the stored keys.
  for (std::string_view key_id : kKeyIds) {
    EXPECT_EQ(store_.Read([&](Database& database) { return token::LoadKey(database, kDisk, key_id); }), KeyOf(key_id))
        << "the proxy alone changes no key";
  }

  const Bytes pieces = BytesOfHex(issued);
  token::SessionState session;
  session.disk = kDisk;
  // The token has to hold the same random bytes as the update requests; they are set directly
  // because no command has drawn them in this session.
  session.last_random = BytesOfHex(kRandom);
  token::Command command;
  command.code = 11;
  command.data = pieces;
  const token::Answer answer = store_.Write(
      [&](Database& database) {
        token::TokenContext context{database, session};
        return token::UpdateKeys(context, command);
      },
      [](const token::Answer& done) { return done.status == token::kDone; });
  ASSERT_EQ(answer.status, token::kDone);
  for (std::size_t index = 0; index < kKeyIds.size(); ++index) {
    // Each issued piece is 25 bytes and the encrypted key is the 16 bytes from offset 5, so the
    // second piece's key starts at byte 30. The new key is encrypted under the old key of the same
    // id, which KeyOf still returns after the update.
    const Bytes installed = Decrypt(KeyOf(kKeyIds[index]), ByteView(pieces).subspan(25 * index + 5, 16));
    const Key stored = store_.Read([&](Database& database) { return token::LoadKey(database, kDisk, kKeyIds[index]); });
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), installed) << kKeyIds[index];
    EXPECT_NE(stored, KeyOf(kKeyIds[index])) << kKeyIds[index];
  }
}

TEST_F(ProxyMessagesTest, KeyUpdateRefusesAHeaderOfAnotherKey) {
  std::string result;
  auto update = [&](std::string_view header, std::string_view key_id) {
    return UpdateKey(
        client_,
        {.disk = kDisk, .command_header = header, .random = kRandom, .key_id = key_id, .system_id = "00", .factor = ""},
        result);
  };
  // The header names key 3901 while the request names 3900. In the next call both agree on 1234,
  // so the refusal there is for the unknown key.
  EXPECT_EQ(update("84d4390114", "3900"), kWrongForm);
  EXPECT_EQ(update("84d4123414", "1234"), kNoSuchKey);
  EXPECT_EQ(UpdateKey(client_,
                      {.disk = kDisk,
                       .command_header = "84d4390014",
                       .random = kRandom,
                       .key_id = "3900",
                       .system_id = "01",
                       .factor = ""},
                      result),
            kWrongForm);
}

// An invoice of type 4 issued now, with its codes made the way the token makes them.
class ProxyScanTest : public ProxyMessagesTest {
 protected:
  ProxyScanTest() {
    summary_.type = 4;
    summary_.key_part_1 = token_.types.front().code;
    summary_.key_part_2 = PackedDecimal(17, 4);
    // The time is read once and kept, so the codes and Date() name the same day even when a test
    // runs across midnight.
    summary_.issue_time = ClockRecord(std::time(nullptr) + kTokenZoneOffset);
    summary_.kind = 0;
  }

  const TypeParameters& Parameters() const { return token_.types.front().parameters; }
  // The hex spelling of the date bytes is already the eight-digit form the scan messages take,
  // such as 20200101.
  std::string Date() const { return HexOf(DateOf(summary_.issue_time)); }

  // The tax control code of the scanned long code: the normalised code after its lead byte.
  std::string TaxControlCode(const Key& key) const {
    // The key enters only here, which lets a test build a well-formed code under a foreign key.
    const Bytes source = CipherSource(key, summary_, Parameters().cipher_source_length);
    std::string code;
    // EXPECT_TRUE is used because gtest's ASSERT macros return without a value and cannot stand in
    // a function that returns a string.
    EXPECT_TRUE(::ovix::BuildCipherText(4, "04", HexOf(source), ::ovix::CipherHeader(0, "c400"),
                                        Parameters().cipher_block_length, code));
    ::ovix::NormalizeScanCode(code);
    return code.substr(2);
  }

  std::uint32_t RestoreLongCode(std::string_view tax_control_code, std::string_view date, std::string& result) {
    return LongCodeScanAuth(client_,
                            {.user_name = "quvex407",
                             .system_id = "00",
                             .disk = kDisk,
                             .invoice_date = date,
                             .application_type = 1,
                             .taxpayer_id = "91310000MA1FL0000X",
                             .tax_office = "13100",
                             .tax_control_code = tax_control_code,
                             .disk_state = "0"},
                            result);
  }

  // The order of the three fields matters: the numeric code is computed over these bytes, and the
  // long code's source holds them in the same order.
  Bytes Plain() const {
    Bytes plain = summary_.key_part_1;
    Append(plain, summary_.key_part_2);
    Append(plain, summary_.issue_time);
    return plain;
  }

  std::uint32_t VerifyShortCode(std::string_view plain_block, std::string_view digits, std::string_view date,
                                std::string& result) {
    return ShortCodeScanAuth(client_,
                             {.disk = kDisk,
                              .invoice_date = date,
                              .application_type = 1,
                              .taxpayer_id = "",
                              .tax_office = "13100",
                              .invoice_plain_text = plain_block,
                              .tax_control_code = digits},
                             result);
  }

  // The helpers read this at each call, so changing a field changes the codes built afterwards.
  InvoiceSummary summary_;
};

TEST_F(ProxyScanTest, ALongCodeIsRestoredToItsSummary) {
  std::string result;
  ASSERT_EQ(RestoreLongCode(TaxControlCode(KeyOf(kInvoiceCodeKey)), Date(), result), 0u);
  std::vector<std::uint8_t> restored = ::ovix::HexToBytesLeftPad(result);
  ::ovix::UnmaskRestoredCode(restored);
  // The size is asserted first because the comparison below starts 16 bytes in and would run past
  // the end of a shorter result.
  ASSERT_EQ(restored.size(), 16u + Parameters().cipher_source_length);
  Bytes expected{4, 6, 4};
  Append(expected, summary_.key_part_1);
  Append(expected, summary_.key_part_2);
  Append(expected, summary_.issue_time);
  expected.push_back(summary_.kind);
  // The rest of the source is zero up to its configured length, so stray bytes after the kind fail
  // the comparison as well.
  expected.resize(Parameters().cipher_source_length, 0);
  EXPECT_EQ(Bytes(restored.begin() + 16, restored.end()), expected);
}

TEST_F(ProxyScanTest, ALongCodeThatIsNotAuthenticIsRefused) {
  std::string result;
  const std::string code = TaxControlCode(KeyOf(kInvoiceCodeKey));
  std::string damaged = code;
  // The replacement differs from the old digit in either case and is still hex, so the code stays
  // well formed and fails on authenticity.
  damaged[5] = damaged[5] == '0' ? '1' : '0';
  EXPECT_EQ(RestoreLongCode(damaged, Date(), result), kNotAuthentic);
  EXPECT_EQ(RestoreLongCode(TaxControlCode(KeyOf(kManagementKey)), Date(), result), kNotAuthentic) << "another key";
  EXPECT_EQ(RestoreLongCode(code, "20200101", result), kNotAuthentic) << "another day";
  // Two digits stand for one byte, so taking off 32 digits leaves 16 bytes less than the source.
  // With a source of 48 bytes, 64 digits or 32 bytes would remain.
  EXPECT_EQ(RestoreLongCode(code.substr(0, 2 * Parameters().cipher_source_length - 32), Date(), result), kNotAuthentic)
      << "less than the source";
  // Only the summary changes; TaxControlCode still passes type 4 to BuildCipherText, so the
  // unknown type is found in the source alone.
  summary_.type = 9;
  EXPECT_EQ(RestoreLongCode(TaxControlCode(KeyOf(kInvoiceCodeKey)), Date(), result), kNotAuthentic) << "no such type";
}

TEST_F(ProxyScanTest, AShortCodeMustBeTheNumericCodeOfThePlainText) {
  const Bytes plain = Plain();
  const std::string block = ::ovix::PlainBlock(HexOf(plain));
  const std::string digits = NumericCodeDigits(KeyOf(kInvoiceCodeKey), plain, Parameters().NumericCodeDigits());
  std::string result;
  ASSERT_EQ(VerifyShortCode(block, digits, Date(), result), 0u);
  EXPECT_EQ(result, "00");

  std::string wrong = digits;
  // As with the long code, the new digit is sure to differ and the result is still all digits.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  EXPECT_EQ(VerifyShortCode(block, wrong, Date(), result), kNotAuthentic);
  EXPECT_EQ(VerifyShortCode(block, digits.substr(1), Date(), result), kNotAuthentic)
      << "one digit short, though the rest is the code's tail";
  EXPECT_EQ(VerifyShortCode(block, digits, "20200101", result), kNotAuthentic);
  EXPECT_EQ(VerifyShortCode(block.substr(0, block.size() - 2) + "81", digits, Date(), result), kWrongForm)
      << "a fill byte other than 80";
  // The first byte counts the fill bytes. Hex 10 claims 16 of them, but only 15 bytes follow the
  // count in a block of 16.
  EXPECT_EQ(VerifyShortCode("10" + block.substr(2), digits, Date(), result), kWrongForm) << "a fill of a whole block";
}

TEST_F(ProxyMessagesTest, TheDiskStateIsKeptInTheSharedState) {
  std::string result;
  ASSERT_EQ(QueryDiskState(client_, kDisk, result), 0u);
  EXPECT_EQ(result, "0");
  ASSERT_EQ(ChangeDiskState(client_, kDisk, 3, result), 0u);
  EXPECT_EQ(result, "3");
  ASSERT_EQ(QueryDiskState(client_, kDisk, result), 0u);
  EXPECT_EQ(result, "3");
  // Reading the table directly shows that the change reached the shared store and not just the
  // server's memory. A missing row gives -1, which cannot pass for the expected 3.
  EXPECT_EQ(store_.Read([](Database& database) {
    Statement statement = database.Prepare("SELECT disk_state FROM tokens WHERE disk = ?");
    statement.Bind(kDisk);
    return statement.Step() ? statement.Integer(0) : -1;
  }),
            3);
  // State 3 was accepted above, so 4 is the first value past the range. It has the form of a
  // number, and therefore gets the range error and not kWrongForm.
  EXPECT_EQ(ChangeDiskState(client_, kDisk, 4, result), kDiskStateOutOfRange);
  EXPECT_EQ(QueryDiskState(client_, kUnknownDisk, result), kNoSuchDisk);
}

}  // namespace
}  // namespace ovix::sim::proxy
