// The token's own cryptography: its random bytes, and encryption under its own key.
#include <memory>

#include "commands/commands.h"
#include "core/command.h"
#include "core/operation_arguments.h"
#include "core/text_arguments.h"
#include "core/token_session.h"
#include "core/tool_error.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// Fetches random bytes from the token and has it encrypt or decrypt a text with its own key. Both
// directions of token-crypt go through TokenCrypt, which takes over the memory that the library
// allocates and turns a bad result into an error. The callbacks check their input first and open a
// TokenSession after that, and the session has to be alive when TokenCrypt runs. Cipher text is
// hex on both sides, so the output of encrypt can be given to decrypt.
constexpr int kEncrypt = 0;
constexpr int kDecrypt = 1;

struct CryptoOptions {
  int count = 0;
};

// The library's text, copied and released before a failure is reported.
std::string TokenCrypt(int mode, const std::string& text, const std::string& what) {
  // Starts as null so that a call which allocates nothing can be told apart below.
  char* block = nullptr;
  const int result = OX_DataEnDecrypt(mode, text.c_str(), &block);
  // Copied up to the first zero byte, which is where a C string ends. The copy has to be made
  // before the block is freed.
  std::string out = block != nullptr ? block : "";
  OX_FreeMemory(&block);
  // Require throws on a bad result, so it comes after the release; placed earlier, a failure would
  // leak whatever block the library had returned.
  Require(result, what);
  return out;
}

}  // namespace

void AddTokenCryptoCommands(CLI::App& app, const Settings& settings) {
  auto random_options = std::make_shared<CryptoOptions>();
  CLI::App* random = AddCommand(app, "random", "show random bytes from the token", "ovix random 16");
  random->add_option("count", random_options->count, "how many bytes, 0 to 255")->check(CLI::Range(0, 255))->required();
  OnRun(random, settings, [&settings, random_options] {
    TokenSession token(settings);
    // Two digits per byte and a closing zero: 16 bytes need 33 places, and 32 remain once the last
    // is dropped. A count of 0 makes one place and ends as an empty string.
    std::string random_hex(2 * static_cast<std::size_t>(random_options->count) + 1, '\0');
    Require(OX_GetRand(random_options->count, random_hex.data()), "reading random bytes");
    random_hex.pop_back();
    Value report = Value::Object();
    report.Set("count", random_options->count).Set("random", random_hex);
    return report;
  });

  CLI::App* crypt = AddCommand(app, "token-crypt", "encrypt or decrypt under the token's own key",
                               "ovix token-crypt encrypt \"a text\"");
  crypt->require_subcommand(1);

  CLI::App* encrypt = AddCommand(*crypt, "encrypt", "encrypt the characters of a text on the token",
                                 "ovix token-crypt encrypt \"a text longer than one block\"\n"
                                 "  ovix token-crypt encrypt --file secret.txt");
  auto plain = std::make_shared<TextOrFile>(
      *encrypt, "text",
      "the text; padded with 0x80 and zeros to whole 16-byte blocks, except one that fills whole "
      "blocks already, which has no padding for decrypt to strip and so decrypts to nothing");
  OnRun(encrypt, settings, [&settings, plain] {
    // Checked here rather than by the parser, because the text may come from the argument or from
    // a file.
    if (plain->text().empty()) throw CommandLineError("no text given");
    TokenSession token(settings);
    Value report = Value::Object();
    // A text of 6 bytes is filled with 0x80 and 9 zeros to one block of 16, which is 32 digits of
    // hex.
    report.Set("cipher", TokenCrypt(kEncrypt, plain->text(), "encrypting on the token"));
    return report;
  });

  CLI::App* decrypt =
      AddCommand(*crypt, "decrypt", "decrypt on the token, then strip the padding: the last 0x80 and what follows",
                 "ovix token-crypt decrypt 5F3A0B1C2D4E6F708192A3B4C5D6E7F8");
  auto cipher_text = std::make_shared<TextOrFile>(*decrypt, "cipher", "the cipher text as hex");
  OnRun(decrypt, settings, [&settings, cipher_text] {
    const std::string cipher = WholeBytesHex(cipher_text->text(), "the cipher text");
    // Looked at after the hex check and before the session, so an empty input never reaches the
    // token.
    if (cipher.empty()) throw CommandLineError("no cipher text given");
    TokenSession token(settings);
    Value report = Value::Object();
    // The result is bytes of text and not hex, so it is reported as GBK, just as hex2asc does.
    report.Set("text", Value::Gbk(TokenCrypt(kDecrypt, cipher, "decrypting on the token")));
    return report;
  });
}

}  // namespace ovix::tool
