// A provisioned token in a temporary state file whose management and invoice code keys
// the tests know, with one session, for calling the invoicing and stock handlers directly
// the way the engine does: inside a transaction that is kept only when the answer succeeds.
#pragma once

#include <gtest/gtest.h>

#include "common/key_ids.h"
#include "common/packed_decimal.h"
#include "crypto/sm4.h"
#include "state/state_store.h"
#include "support/temporary_directory.h"
#include "token/commands/stock_and_invoice_commands.h"
#include "token/token_state.h"
#include "world/provisioning.h"

namespace ovix::sim::token {

// The parts of a command block beside its code and P1.
struct Shape {
  std::uint8_t p2 = 0;
  std::uint8_t byte3 = 0;
  Direction direction = Direction::kToToken;
};

class InvoiceCommandsTest : public ::testing::Test {
 protected:
  static constexpr Key kManagement = {0x30, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  static constexpr Key kInvoiceCodes = {0x30, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

  InvoiceCommandsTest()
      : store_((directory_.path() / "state.db").string(), StateStore::Mode::kCreateIfMissing),
        token_(Provision(store_, Options())) {
    session_.disk = token_.disk;
    session_.application = 0;
    session_.pin_checked = true;
  }

  static ProvisionOptions Options() {
    ProvisionOptions options;
    options.disk = "661234567890";
    options.numbers = 5;
    options.keys = {{std::string(kManagementKey), kManagement}, {std::string(kInvoiceCodeKey), kInvoiceCodes}};
    return options;
  }

  Answer Run(Handler handler, std::uint8_t code, std::uint8_t p1, const Bytes& data = {}, Shape shape = {}) {
    Command command;
    command.code = code;
    command.p1 = p1;
    command.p2 = shape.p2;
    command.block = {0xFE, code, p1, shape.byte3};
    command.block[15] = shape.p2;
    command.direction = shape.direction;
    command.data = data;
    return Execute(handler, command);
  }
  Answer Execute(Handler handler, Command& command) {
    command.offered = 65536;
    return store_.Write(
        [&](Database& database) {
          TokenContext context{database, session_};
          return handler(context, command);
        },
        [](const Answer& answer) { return answer.status == kDone; });
  }
  Answer Read(Handler handler, std::uint8_t code, std::uint8_t p1, Shape shape = {}) {
    shape.direction = Direction::kFromToken;
    return Run(handler, code, p1, {}, shape);
  }

  // Hex digits with spaces between the fields, for reading.
  static Bytes Hex(std::string_view spaced) {
    std::string digits(spaced);
    std::erase(digits, ' ');
    return *FromHex(digits);
  }

  // E(key 3000, plain and the padding a short chunk gets), diversified by `factor`.
  static Bytes Cryptogram(Bytes plain, ByteView factor = {}) {
    while (plain.size() % kBlockSize != 0) plain.push_back(0x80);
    return Encrypt(Diversify(kManagement, factor), plain);
  }

  void Select(std::uint8_t type) { ASSERT_EQ(Run(SelectInvoiceType, 20, type).status, kDone); }
  void Unselect() {
    store_.Write([&](Database& database) { SelectType(database, token_.disk, std::nullopt); });
  }

  const ProvisionedType& Provisioned(std::uint8_t type) const {
    for (const ProvisionedType& provisioned : token_.types) {
      if (provisioned.type == type) return provisioned;
    }
    throw std::logic_error("type not provisioned");
  }

  // A make-out record whose text fields, lead byte and issue mark are set.
  // At least 140 bytes.
  static Bytes MakeoutRecord(std::size_t length = 160, std::uint8_t lead = 0x04) {
    Bytes record(length, 0);
    for (std::size_t index = 0; index < length; ++index) record[index] = static_cast<std::uint8_t>(index * 7 + 3);
    const std::string short_field = "91440300MA5";  // shorter than its 12 bytes
    const std::string long_field = "TAXPAYER-20-BYTES-XY";
    std::copy(short_field.begin(), short_field.end(), record.begin() + 20);
    record[20 + short_field.size()] = 0;
    std::copy(long_field.begin(), long_field.end(), record.begin() + 32);
    record[124] = lead;
    record[138] = 0x02;
    record[139] = 0x00;
    return record;
  }

  // A void request as the library sends it: key, void time, 23 bytes, 02 00.
  static Bytes VoidRequest(const Bytes& key, std::string_view void_time = "20240102030405") {
    Bytes request = key;
    Append(request, *FromHex(void_time));
    request.resize(request.size() + 23, 0x11);
    Append(request, Bytes{0x02, 0x00});
    return request;
  }

  // Makes out one invoice of the selected type; its issue result.
  Bytes MakeOut(std::uint8_t kind = 0, const Bytes& record = MakeoutRecord()) {
    session_.pending_result.reset();
    Answer answer = Run(MakeOutInvoice, 21, kind, record);
    EXPECT_EQ(answer.status, kDone);
    return session_.pending_result ? session_.pending_result->bytes : Bytes();
  }

  // What a query of the request shape leaves pending, or its refusal.
  Bytes Query(std::uint8_t mode, const Bytes& request, std::uint16_t expected = kDone) {
    session_.pending_result.reset();
    EXPECT_EQ(Run(QueryInvoices, 23, mode, request).status, expected) << "mode " << int{mode};
    return session_.pending_result ? session_.pending_result->bytes : Bytes();
  }
  Bytes ReadQuery(std::uint8_t mode) {
    Answer answer = Read(QueryInvoices, 23, mode);
    EXPECT_EQ(answer.status, kDone) << "mode " << int{mode};
    EXPECT_TRUE(answer.long_read);
    return answer.data;
  }

  // The request key (K1 + K2) of the n-th number (from 0) of a provisioned type.
  Bytes RequestKey(std::uint8_t type, std::uint64_t index) const {
    const ProvisionedType& provisioned = Provisioned(type);
    Bytes key = provisioned.code;
    Append(key, PackedDecimal(1 + index, provisioned.parameters.key_length_2));
    return key;
  }

  testing::TemporaryDirectory directory_;
  StateStore store_;
  ProvisionedToken token_;
  SessionState session_;
};

}  // namespace ovix::sim::token
