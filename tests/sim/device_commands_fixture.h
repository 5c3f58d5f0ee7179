// A provisioned token whose nine keys the tests know, with one session, for calling the
// device command handlers directly the way the engine does: inside a transaction that is
// kept when the answer succeeds or asks to keep its change.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/key_ids.h"
#include "crypto/sm4.h"
#include "device/data_package.h"
#include "state/state_store.h"
#include "support/temporary_directory.h"
#include "token/commands/device_commands.h"
#include "token/token_state.h"
#include "world/provisioning.h"

namespace ovix::sim::token {

class DeviceCommandsTest : public ::testing::Test {
 protected:
  static constexpr const char* kDisk = "661234567890";
  static constexpr const char* kPin = "1234";

  DeviceCommandsTest()
      : store_((directory_.path() / "state.db").string(), StateStore::Mode::kCreateIfMissing),
        token_(Provision(store_, Options())) {
    session_.disk = token_.disk;
  }

  // Led by the key's own digits, so that no two keys are alike.
  static Key KnownKey(std::string_view key_id) {
    Key key{};
    key[0] = static_cast<std::uint8_t>((key_id[0] - '0') << 4 | (key_id[1] - '0'));
    key[1] = static_cast<std::uint8_t>((key_id[2] - '0') << 4 | (key_id[3] - '0'));
    for (std::size_t index = 2; index < key.size(); ++index) key[index] = static_cast<std::uint8_t>(0xA0 + index);
    return key;
  }

  static ProvisionOptions Options() {
    ProvisionOptions options;
    options.disk = kDisk;
    options.pin = kPin;
    for (std::string_view key_id : kKeyIds) options.keys[std::string(key_id)] = KnownKey(key_id);
    return options;
  }

  Answer Write(Handler handler, std::uint8_t code, std::uint8_t p1, ByteView data) {
    Command command = Block(code, p1, 0);
    command.data = data;
    return Run(handler, command);
  }
  Answer Read(Handler handler, std::uint8_t code, std::uint8_t p1, std::uint8_t p2 = 0, std::size_t offered = 1024) {
    Command command = Block(code, p1, p2);
    command.direction = Direction::kFromToken;
    command.offered = offered;
    return Run(handler, command);
  }

  // 16 fresh random bytes, the session's last.
  Bytes Challenge() {
    Answer answer = Read(IssueRandom, 6, 16);
    EXPECT_EQ(answer.status, kDone);
    return answer.data;
  }

  // The data of a secure command of `package_type` as the library and the proxy make it:
  // the library's package, transformed under the process key of a fresh challenge.
  Bytes SecureCommandData(std::uint8_t package_type, ByteView data, std::uint8_t p1 = 0, std::uint8_t byte3 = 0) {
    ::ovix::PackageHeader header{package_type, p1, byte3};
    Bytes package = ::ovix::BuildDataPackage(header, data);
    Bytes command_data = Encrypt(Diversify(KnownKey(kProcessKey), Challenge()), package);
    Append(command_data, data);
    return command_data;
  }
  Answer RunSecure(ByteView command_data) { return Write(RunSecureCommand, 13, 0, command_data); }

  // The identity bytes with their padding, as the unlock key encrypts them.
  static Bytes UnlockCryptogram(const Key& key) {
    Bytes plain = Identity(kDisk);
    plain.resize(kBlockSize, 0x80);
    return Encrypt(key, plain);
  }

  void Select(std::uint8_t type) {
    store_.Write([&](Database& database) { SelectType(database, kDisk, type); });
  }
  std::optional<std::uint8_t> Selected() {
    return store_.Read([](Database& database) { return SelectedTypeOf(database, kDisk); });
  }

  int RetriesLeft() {
    return store_.Read([](Database& database) {
      Statement statement = database.Prepare("SELECT pin_retries_left FROM tokens WHERE disk = ?");
      statement.Bind(kDisk);
      return statement.Step() ? static_cast<int>(statement.Integer(0)) : -1;
    });
  }
  Key StoredKey(std::string_view key_id) {
    return store_.Read([&](Database& database) { return LoadKey(database, kDisk, key_id); });
  }

  testing::TemporaryDirectory directory_;
  StateStore store_;
  ProvisionedToken token_;
  SessionState session_;

 private:
  static Command Block(std::uint8_t code, std::uint8_t p1, std::uint8_t p2) {
    Command command;
    command.code = code;
    command.p1 = p1;
    command.p2 = p2;
    command.block = {0xFE, code, p1};
    command.block[15] = p2;
    return command;
  }

  Answer Run(Handler handler, const Command& command) {
    return store_.Write(
        [&](Database& database) {
          TokenContext context{database, session_};
          return handler(context, command);
        },
        [](const Answer& answer) { return answer.status == kDone || answer.commit_on_refusal; });
  }
};

}  // namespace ovix::sim::token
