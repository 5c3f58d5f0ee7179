// The tax service proxy: which one is set, the disk state it keeps, the authentications
// between it and the token, its encryption, and key renewal.
#include <stdlib.h>

#include <memory>

#include "commands/commands.h"
#include "commands/proxy_families.h"
#include "core/command.h"
#include "core/operation_arguments.h"
#include "core/text_arguments.h"
#include "core/token_session.h"
#include "core/tool_error.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// What the proxy's answers may fill, as the exports state it.
constexpr std::size_t kAnswerCharacters = 1024;
// KeyId compares the text's length with this before it looks at the digits, so an empty identifier
// is refused by length.
constexpr std::size_t kKeyIdCharacters = 4;
// 16 bytes as hex: a factor, a challenge and the token's answer to it.
constexpr std::size_t kSixteenBytesDigits = 32;
// Limits the factor of update-key, which is free text. The factor of encrypt and decrypt is
// another thing: exactly 32 hex digits, checked by SixteenBytesHex.
constexpr std::size_t kMaxUpdateFactor = 20;

// Each command makes its own instance and binds only the fields it needs. The parser writes into
// it after the registering function has returned, so it lives in a shared_ptr that the command's
// lambda holds a copy of.
struct ProxyOptions {
  std::string disk;
  int state = 0;
  int key_type = 0;
  // Kept as text, not as a number, so that leading zeros survive: 0000 has a meaning of its own
  // for update-key.
  std::string key_id;
  std::string data;
  // For encrypt and decrypt this is 16 bytes as hex, or empty for none; for update-key it is text
  // of up to 20 characters.
  std::string factor;
};

using CryptExport = int (*)(char*, char*, char*, char*, char*);

// Takes exactly four decimal digits: "300" fails on its length, "30A0" on its letter. The result
// is the caller's own string, whose data() can go to exports that take char*.
std::string KeyId(const std::string& text) {
  if (text.size() != kKeyIdCharacters || !IsDecimal(text)) {
    throw CommandLineError("a key identifier has 4 digits, such as 3000, not \"" + text + "\"");
  }
  return text;
}

Value DiskState(const std::string& disk, const std::string& state) {
  Value report = Value::Object();
  report.Set("disk", disk).Set("state", Value::Gbk(state));
  return report;
}

// `doing` says what the proxy is asked for, as the error names it.
Value Crypt(const Settings& settings, const ProxyOptions& options, CryptExport crypt, const std::string& doing) {
  // Everything typed is checked before DiskOrTokensDisk is called, so a mistake in the arguments
  // is reported without turning to the token for its disk number.
  std::string key_id = KeyId(options.key_id);
  if (options.data.empty()) throw CommandLineError("no data given");
  std::string data = WholeBytesHex(options.data, "the data");
  // A factor not given goes to the export as an empty string, never as a null pointer.
  std::string factor = options.factor.empty() ? "" : SixteenBytesHex(options.factor, "a factor");
  std::string disk = DiskOrTokensDisk(settings, options.disk);
  // The export is not told the buffer's size, so it must be large enough beforehand. data is
  // already hex: 16 bytes are 32 characters and give 2 * 32 + 64 = 128, which leaves room for
  // padding to a whole block. The zero fill also supplies the terminator that is searched for
  // below.
  std::string out(2 * data.size() + 64, '\0');
  Require(crypt(key_id.data(), disk.data(), data.data(), factor.data(), out.data()),
          doing + " through the proxy under key " + key_id);
  // Cuts the string at the terminator that ends the result; without this the unused zero bytes of
  // the buffer would go into the report. It relies on at least one zero byte being left in the
  // buffer.
  out.resize(out.find('\0'));
  Value report = Value::Object();
  report.Set("key_id", key_id).Set("disk", disk).Set("result", out);
  return report;
}

// The proxy challenges the token, the token answers, and the proxy checks the answer: each
// reply is checked for the form that the next step takes, so that a bad one is named.
Value InsideAuthentication(const Settings& settings) {
  // The session stays alive until the function returns, since the token is needed for its disk
  // number and again for the answer. This is why the command has no --disk option: the disk must
  // be that of the token that answers.
  TokenSession token(settings);
  std::string disk = token.disk();
  char challenge_text[kAnswerCharacters] = {};
  Require(OX_NetRequestInsideAuth(disk.data(), challenge_text), "asking the proxy for a challenge");
  std::string challenge = SixteenBytesHex(challenge_text, "the proxy's challenge");
  // 32 hex digits and the terminator, 33 characters in all.
  char answer_text[kSixteenBytesDigits + 1] = {};
  Require(OX_ClientGenerateInsideAuth(challenge.c_str(), answer_text), "having the token answer the challenge");
  std::string answer = SixteenBytesHex(answer_text, "the token's answer");
  char result[kAnswerCharacters] = {};
  // The proxy gets the same disk number as in the first call, with the challenge and answer in the
  // form SixteenBytesHex returned, not the raw buffers.
  Require(OX_NetCheckInsideAuth(disk.data(), challenge.data(), answer.data(), result),
          "having the proxy check the token's answer");
  Value report = Value::Object();
  report.Set("disk", disk).Set("challenge", challenge).Set("answer", answer).Set("result", Value::Gbk(result));
  return report;
}

// The option wins over the variable: a setting that differs from the variable came
// from the command line.
Value ProxySetting(const Settings& settings) {
  Value report = Value::Object();
  // An empty setting means that no proxy is set; the report then has only the source, with no
  // "proxy" field.
  if (settings.proxy.empty()) return report.Set("source", "none");
  const char* variable = getenv("OVIX_PROXY");
  // The null test must come first, because a std::string cannot be compared with a null pointer.
  // Only values are compared, so an option that repeats the variable's value is reported as
  // OVIX_PROXY.
  const bool from_variable = variable != nullptr && settings.proxy == variable;
  return report.Set("proxy", settings.proxy).Set("source", from_variable ? "OVIX_PROXY" : "--proxy");
}

// The lambdas keep a reference to settings and read it only when a command runs, so the caller's
// object must outlive the parsing. The same holds for the other functions here that add commands.
void AddStateCommands(CLI::App& proxy, const Settings& settings) {
  auto state_options = std::make_shared<ProxyOptions>();
  CLI::App* state =
      AddCommand(proxy, "state", "show the disk state that the proxy keeps", "ovix proxy state --disk 661234567890");
  AddDiskOption(*state, state_options->disk);
  OnRun(state, settings, [&settings, state_options] {
    // Comes before the disk lookup, so that a missing proxy is reported before the token is asked
    // for anything. The other commands that need the proxy keep this order too.
    RequireProxy(settings);
    std::string disk = DiskOrTokensDisk(settings, state_options->disk);
    char answer[kAnswerCharacters] = {};
    Require(OX_QueryState(disk.data(), answer), "reading the disk state");
    return DiskState(disk, answer);
  });

  auto set_options = std::make_shared<ProxyOptions>();
  CLI::App* set = AddCommand(proxy, "set-state", "set the disk state that the proxy keeps", "ovix proxy set-state 2");
  // The range check at parsing is what makes the later cast to unsigned char lossless.
  set->add_option("state", set_options->state, "0 to 3")->check(CLI::Range(0, 3))->required();
  AddDiskOption(*set, set_options->disk);
  OnRun(set, settings, [&settings, set_options] {
    RequireProxy(settings);
    std::string disk = DiskOrTokensDisk(settings, set_options->disk);
    char answer[kAnswerCharacters] = {};
    // The state goes over as a byte value, not as a digit character: for "set-state 2" the export
    // gets 2, not '2'.
    Require(OX_ChangeState(disk.data(), static_cast<unsigned char>(set_options->state), answer),
            "setting the disk state");
    // The report shows the text that the proxy answered, not the state that was asked for.
    return DiskState(disk, answer);
  });
}

void AddAuthenticationCommands(CLI::App& proxy, const Settings& settings) {
  auto check_options = std::make_shared<ProxyOptions>();
  CLI::App* check =
      AddCommand(proxy, "check", "have the token authenticate the proxy", "ovix proxy check --key-type 1");
  check->add_option("--key-type", check_options->key_type, "the token's external authentication key, 0 or 1")
      ->check(CLI::Range(0, 1))
      ->capture_default_str();
  OnRun(check, settings, [&settings, check_options] {
    RequireProxy(settings);
    // Not used by name afterwards: the session is held so that it spans the authentication call
    // below.
    TokenSession token(settings);
    Require(OX_CheckProxy(static_cast<unsigned char>(check_options->key_type)), "authenticating the proxy");
    Value report = Value::Object();
    report.Set("proxy", "authenticated").Set("key_type", check_options->key_type);
    return report;
  });

  CLI::App* check_disk =
      AddCommand(proxy, "check-disk", "have the proxy authenticate the token", "ovix proxy check-disk");
  OnRun(check_disk, settings, [&settings] {
    RequireProxy(settings);
    TokenSession token(settings);
    char answer[kAnswerCharacters] = {};
    Require(OX_CheckDisk(answer), "authenticating the token");
    // Reached only once Require has let the result pass, so "authenticated" is a fixed text and
    // the proxy's own words go beside it as the result.
    Value report = Value::Object();
    report.Set("disk", token.disk()).Set("token", "authenticated").Set("result", Value::Gbk(answer));
    return report;
  });

  CLI::App* inside = AddCommand(proxy, "inside-auth",
                                "the internal authentication step by step: the proxy's challenge, the token's "
                                "answer, the proxy's check",
                                "ovix proxy inside-auth --json");
  OnRun(inside, settings, [&settings] {
    RequireProxy(settings);
    return InsideAuthentication(settings);
  });
}

void AddCryptCommands(CLI::App& proxy, const Settings& settings) {
  // Both commands have the same options and differ only in texts and export. Each pass makes new
  // options, so the two share no storage, and the lambda copies `encrypt` because the loop
  // variable is gone by the time a command runs.
  for (const bool encrypt : {true, false}) {
    auto options = std::make_shared<ProxyOptions>();
    CLI::App* command = encrypt
                            ? AddCommand(proxy, "encrypt", "encrypt data under one of the token's keys, by the proxy",
                                         "ovix proxy encrypt 3000 0102030405060708090A0B0C0D0E0F10")
                            : AddCommand(proxy, "decrypt", "decrypt data under one of the token's keys, by the proxy",
                                         "ovix proxy decrypt 3000 4B1D0E0C8F0A9E2D6C3B5A4F1E0D2C3B");
    ReadsStandardInput(command->add_option("key_id", options->key_id, "the key identifier, 4 digits such as 3000"))
        ->required();
    auto data = std::make_shared<TextOrFile>(*command, "data", "the data as hex (the proxy pads it to whole 16-byte blocks)");
    command->add_option("--factor", options->factor, "a diversification factor of 32 hex digits")->option_text("HEX");
    AddDiskOption(*command, options->disk);
    OnRun(command, settings, [&settings, options, data, encrypt] {
      RequireProxy(settings);
      // The data can be fetched only now, since the argument is filled in by the parsing and not
      // when the command is registered.
      options->data = data->text();
      return encrypt ? Crypt(settings, *options, OX_DataEncrypt, "encrypting")
                     : Crypt(settings, *options, OX_DataDecrypt, "decrypting");
    });
  }

  auto update_options = std::make_shared<ProxyOptions>();
  CLI::App* update =
      AddCommand(proxy, "update-key", "renew one of the token's keys, or all with 0000, through the proxy",
                 "ovix proxy update-key 3003");
  ReadsStandardInput(update->add_option("key_id", update_options->key_id, "the key identifier, or 0000 for every key"))
      ->required();
  update->add_option("--factor", update_options->factor, "a diversification factor of up to 20 characters")
      ->option_text("TEXT");
  OnRun(update, settings, [&settings, update_options] {
    RequireProxy(settings);
    std::string key_id = KeyId(update_options->key_id);
    // Only the length is limited here; unlike the factor in Crypt, this one is not required to be
    // hex.
    RequireAtMost(update_options->factor, kMaxUpdateFactor, "the factor");
    std::string factor = update_options->factor;
    TokenSession token(settings);
    // 0000 passes KeyId like any other four digits and takes the same single call; the report then
    // shows 0000 as the key renewed.
    Require(OX_UpdateKey(key_id.data(), factor.data()), "renewing key " + key_id);
    Value report = Value::Object();
    report.Set("key_id", key_id).Set("key", "renewed");
    return report;
  });
}

}  // namespace

// Keeps a reference to `disk`, which must therefore live until the command has run; callers pass a
// field of their shared options. If the option is not given, the string stays empty, and
// DiskOrTokensDisk then takes the token's number.
void AddDiskOption(CLI::App& command, std::string& disk) {
  command.add_option("--disk", disk, "the disk number (12 digits); the open token's when not given")
      ->option_text("DISK");
}

std::string SixteenBytesHex(std::string_view text, std::string_view what) {
  // The length is tested first so that the error can give the count: 31 digits yield "has 32 hex
  // digits, not 31". Whether they are hex is left to WholeBytesHex.
  if (text.size() != kSixteenBytesDigits) {
    throw CommandLineError(std::string(what) + " has 32 hex digits, not " + std::to_string(text.size()));
  }
  return WholeBytesHex(text, what);
}

void AddProxyCommands(CLI::App& app, const Settings& settings) {
  CLI::App* proxy =
      AddCommand(app, "proxy", "the tax service proxy: its setting, disk state, checks, encryption and packages",
                 "ovix proxy state --proxy 127.0.0.1:8080");
  // A bare `ovix proxy` is an error: exactly one subcommand has to follow.
  proxy->require_subcommand(1);

  CLI::App* show = AddCommand(*proxy, "show", "show the proxy in effect and where it was set", "ovix proxy show");
  // Leaves out RequireProxy on purpose of its answer: with no proxy set it still runs and reports
  // the source as "none".
  OnRun(show, settings, [&settings] { return ProxySetting(settings); });

  AddStateCommands(*proxy, settings);
  AddAuthenticationCommands(*proxy, settings);
  AddCryptCommands(*proxy, settings);
  AddProxyPackageCommands(*proxy, settings);
}

}  // namespace ovix::tool
