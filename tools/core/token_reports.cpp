/*
 * Reads the token's status and summary through the library and turns them into structs that report
 * themselves as a Value. The raw hex of a summary is kept whatever its shape, while the per-type
 * figures are filled in only when its length fits the expected layout.
 */
#include "core/token_reports.h"

#include "core/hex.h"
#include "core/tool_error.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// The status bits as ovix-sim defines them; a token may use more.
constexpr const char* kStatusBitNames[] = {
    "pin_checked", "pin_blocked", "type_selected", "external_authentication",
    "result_pending", "no_numbers_left", "awaiting_upload",
};

// Bytes per type: one for the type, then four numbers of 4 bytes each.
constexpr std::size_t kTypeEntry = 17;

}  // namespace

Value TokenStatus::Report() const {
  Value set = Value::List();
  // Goes from the lowest bit up, though the text holds bit 15 first. Bits 0 to 6 have names; bit 7
  // is shown as "bit_7".
  for (std::size_t bit = 0; bit < 16; ++bit) {
    if (!IsSet(bit)) continue;
    set.Append(bit < std::size(kStatusBitNames) ? Value(kStatusBitNames[bit]) : Value("bit_" + std::to_string(bit)));
  }
  Value report = Value::Object();
  report.Set("bits", bits).Set("set", set);
  return report;
}

Value TypeSummary::Report() const {
  Value report = Value::Object();
  report.Set("type", type)
      .Set("issued", issued)
      .Set("voided", voided)
      .Set("numbers_left", numbers_left)
      .Set("stock", stock);
  return report;
}

// The pointer leads into types and is good only while that vector is unchanged.
const TypeSummary* TokenSummary::Find(int type) const {
  for (const TypeSummary& summary : types) {
    if (summary.type == type) return &summary;
  }
  return nullptr;
}

Value TokenSummary::Report() const {
  Value report = Value::Object();
  report.Set("hex", hex);
  // Without decoded types the key "types" is left out altogether, not written as an empty list.
  if (types.empty()) return report;
  Value list = Value::List();
  for (const TypeSummary& type : types) list.Append(type.Report());
  report.Set("types", list);
  return report;
}

TokenStatus ReadStatus() {
  char bits[17] = {};
  Require(OX_GetCurStatus(bits), "reading the token's status");
  return {bits};
}

TokenSummary ReadSummary() {
  std::string hex(513, '\0');
  Require(OX_QuerySummary(hex.data()), "reading the token's summary");
  hex.resize(hex.find('\0'));
  TokenSummary summary{hex, {}};
  const std::size_t count = HexNumber(hex, 0, 1);
  // Two hex digits per byte: a count of 2 needs 2 * (1 + 34) = 70 characters. An exact match also
  // keeps the reads below within the text.
  if (hex.size() != 2 * (1 + count * kTypeEntry)) return summary;
  for (std::size_t i = 0; i < count; ++i) {
    // The second type starts at character 36, its numbers at 38, 46, 54 and 62, and the last ends
    // at 70.
    const std::size_t at = 2 * (1 + i * kTypeEntry);
    summary.types.push_back({static_cast<int>(HexNumber(hex, at, 1)), static_cast<std::int64_t>(HexNumber(hex, at + 2, 4)),
                             static_cast<std::int64_t>(HexNumber(hex, at + 10, 4)),
                             static_cast<std::int64_t>(HexNumber(hex, at + 18, 4)),
                             static_cast<std::int64_t>(HexNumber(hex, at + 26, 4))});
  }
  return summary;
}

}  // namespace ovix::tool
