/*
 * Creates a token in the state store and describes it to the caller. Provision settles the PIN,
 * then in a single Write callback fixes the disk number and inserts the token, its applications,
 * its keys, and a record and a section for each type template. What it inserts is also gathered in
 * a ProvisionedToken, which ToJson turns into text. A disk number, PIN or key that the options
 * leave out is drawn at random.
 */
#include "world/provisioning.h"

#include <ctime>
#include <sstream>

#include "common/key_ids.h"
#include "common/packed_decimal.h"
#include "crypto/pin_hash.h"
#include "token/token_state.h"

namespace ovix::sim {
namespace {

std::string RandomDigits(std::size_t count) {
  std::string digits;
  // Rejection keeps every digit equally likely.
  while (digits.size() < count) {
    for (std::uint8_t byte : RandomBytes(count)) {
      // With 250 to 255 kept, the digits 0 to 5 would have 26 byte values each and 6 to 9 only 25.
      // The size test matters from the second round on, which draws `count` bytes again though
      // fewer digits are still needed.
      if (byte < 250 && digits.size() < count) digits.push_back(static_cast<char>('0' + byte % 10));
    }
  }
  return digits;
}

// Two digits make one byte, so callers ask for twice as many digits as the bytes they want.
Bytes PackDigits(const std::string& digits) {
  Bytes packed;
  for (std::size_t index = 0; index + 1 < digits.size(); index += 2) {
    packed.push_back(static_cast<std::uint8_t>((digits[index] - '0') << 4 | (digits[index + 1] - '0')));
  }
  return packed;
}

struct TypeTemplate {
  std::uint8_t type;
  TypeParameters parameters;
};

// A special and a plain VAT invoice with both codes (the plain one with a key part that
// is issued one byte longer than it is named), and an electronic one without cipher text.
const std::vector<TypeTemplate>& TypeTemplates() {
  static const std::vector<TypeTemplate> templates = {
      {4, {6, 6, 4, 4, 10, 8, 56, 32}},
      {7, {5, 6, 4, 4, 10, 8, 56, 32}},
      {26, {6, 6, 4, 4, 10, 8, 0, 0}},
  };
  return templates;
}

}  // namespace

ProvisionedToken Provision(StateStore& store, const ProvisionOptions& options) {
  ProvisionedToken token;
  token.pin = options.pin.value_or(RandomDigits(8));
  token.applications = {0, 1};
  store.Write([&](Database& database) {
    if (options.disk) {
      // A number the caller chose is refused when taken; a drawn one is simply drawn again.
      if (token::IsProvisioned(database, *options.disk)) throw StateError("disk " + *options.disk + " is provisioned already");
      token.disk = *options.disk;
    } else {
      do {
        // The first digit comes from 1 to 9, so the number never starts with zero: byte 20 gives 1
        // + 20 % 9 = 3. Eleven more digits make up the twelve.
        token.disk = std::to_string(1 + RandomBytes(1)[0] % 9) + RandomDigits(11);
      } while (token::IsProvisioned(database, token.disk));
    }
    // The same offset is stored as clock_offset below, so TokenClock carries on from the time
    // reported here.
    std::int64_t clock = static_cast<std::int64_t>(std::time(nullptr)) + kTokenZoneOffset;
    Bytes clock_record = ClockRecord(clock);
    Bytes salt = NewPinSalt();
    // The first six digits are year and month; the rest sets day 01 at midnight, so the
    // declaration date is the start of the current month.
    std::string declared = ToHex(clock_record).substr(0, 6) + "01000000";
    // The row gets only the salted hash of the PIN; the plain PIN leaves through the returned
    // token.
    database.Run("INSERT INTO tokens (disk, pin_hash, pin_salt, pin_retries_left, clock_offset, declared_at) "
                 "VALUES (?, ?, ?, ?, ?, ?)",
                 token.disk, HashPin(token.pin, salt), salt, kPinTries, kTokenZoneOffset, declared);
    for (int application : token.applications) {
      database.Run("INSERT INTO applications (disk, application) VALUES (?, ?)", token.disk, application);
    }
    // The loop walks the known key ids, not the caller's map, so each known id gets a key and an
    // entry of the map under any other id is ignored.
    for (std::string_view key_id : kKeyIds) {
      auto given = options.keys.find(std::string(key_id));
      token::StoreKey(database, token.disk, key_id, given != options.keys.end() ? given->second : RandomKey());
    }
    for (const TypeTemplate& type : TypeTemplates()) {
      // The section's code is random and its numbers start at 1. The inserted section and the
      // returned description both come from `made`, so they agree.
      ProvisionedType made{type.type, type.parameters, PackDigits(RandomDigits(2 * type.parameters.key_length_1)),
                           PackedDecimal(1, type.parameters.key_length_2), options.numbers};
      database.Run("INSERT INTO invoice_types (disk, type, record) VALUES (?, ?, ?)", token.disk, type.type,
                   BuildTypeRecord(type.type, StandardEntries(type.parameters)));
      database.Run("INSERT INTO sections (disk, type, code, first_number, count) VALUES (?, ?, ?, ?, ?)",
                   token.disk, type.type, made.code, made.first_number, made.count);
      // The move comes last because the section insert above still reads the fields of `made`.
      token.types.push_back(std::move(made));
    }
    token.clock = ToHex(clock_record);
  });
  return token;
}

std::string ToJson(const ProvisionedToken& token) {
  std::ostringstream json;
  auto quoted = [](const std::string& text) {
    std::string out = "\"";
    for (char character : text) {
      if (character == '"' || character == '\\') out.push_back('\\');
      if (static_cast<unsigned char>(character) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", character);
        out += escaped;
        continue;
      }
      out.push_back(character);
    }
    return out + "\"";
  };
  json << "{\"disk\":" << quoted(token.disk) << ",\"pin\":" << quoted(token.pin) << ",\"pin_retries\":" << kPinTries
       << ",\"applications\":[";
  for (std::size_t index = 0; index < token.applications.size(); ++index) {
    json << (index ? "," : "") << token.applications[index];
  }
  json << "],\"clock\":" << quoted(token.clock) << ",\"invoice_types\":[";
  for (std::size_t index = 0; index < token.types.size(); ++index) {
    const ProvisionedType& type = token.types[index];
    const TypeParameters& p = type.parameters;
    // A std::uint8_t would be streamed as a character, so int{} is what makes type 4 appear as the
    // digit 4.
    json << (index ? "," : "") << "{\"type\":" << int{type.type} << ",\"key_length_1\":" << int{p.key_length_1}
         << ",\"key_length_2\":" << int{p.key_length_2} << ",\"issued_length_1\":" << int{p.issued_length_1}
         << ",\"issued_length_2\":" << int{p.issued_length_2} << ",\"numeric_code_units\":" << int{p.numeric_code_units}
         << ",\"numeric_code_length\":" << int{p.numeric_code_length}
         << ",\"cipher_block_length\":" << int{p.cipher_block_length}
         << ",\"cipher_source_length\":" << int{p.cipher_source_length} << ",\"section\":{\"code\":"
         << quoted(ToHex(type.code)) << ",\"first_number\":" << quoted(ToHex(type.first_number))
         << ",\"count\":" << type.count << "}}";
  }
  json << "]}";
  return json.str();
}

}  // namespace ovix::sim
