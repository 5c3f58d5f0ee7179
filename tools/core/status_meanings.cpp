/*
 * Looks results and statuses up in one constant table whose rows are tagged with a source, since
 * the same number may mean one thing as a result and another from the token or the proxy. Find
 * does each lookup; its callers pick the source and supply the answer when no row fits.
 */
#include "core/status_meanings.h"


namespace ovix::tool {
namespace {

enum class MeaningSource { kResult, kToken, kProxy };

struct MeaningRow {
  MeaningSource source;
  std::int64_t value;
  std::uint32_t mask;  // the bits that must equal value; the rest is a count shown as {n}
  MeaningClass meaning_class;
  const char* text;
};

constexpr MeaningRow kMeanings[] = {
#include "status_meanings_table.inc"
};

// The first matching row wins, so a row with a narrow mask must stand before a wider one that
// covers it. Results are compared whole and signed, without the mask.
const MeaningRow* Find(MeaningSource source, std::int64_t value) {
  for (const MeaningRow& row : kMeanings) {
    if (row.source != source) continue;
    if (source == MeaningSource::kResult ? row.value == value
                                         : (static_cast<std::uint32_t>(value) & row.mask) == row.value) {
      return &row;
    }
  }
  return nullptr;
}

MeaningSource StatusSource(int result) { return result == -4 ? MeaningSource::kProxy : MeaningSource::kToken; }

// With mask 0xFFF0 a status of 0x63C2 fits a row of value 0x63C0, and the bits outside the mask,
// here 2, replace {n}.
std::string WithCount(const MeaningRow& row, std::uint32_t status) {
  std::string text = row.text;
  const std::size_t mark = text.find("{n}");
  if (mark != std::string::npos) text.replace(mark, 3, std::to_string(status & ~row.mask));
  return text;
}

}  // namespace

std::string StatusMeaning(int result, std::uint32_t status) {
  const MeaningRow* row = Find(StatusSource(result), status);
  return row != nullptr ? WithCount(*row, status) : "";
}

std::string ResultMeaning(int result) {
  const MeaningRow* row = Find(MeaningSource::kResult, result);
  return row != nullptr ? row->text : "result " + std::to_string(result);
}

MeaningClass ClassOf(int result, std::uint32_t status) {
  const MeaningRow* result_row = Find(MeaningSource::kResult, result);
  if (result_row != nullptr && (result_row->meaning_class == MeaningClass::kNoToken ||
                                result_row->meaning_class == MeaningClass::kArgument)) {
    return result_row->meaning_class;
  }
  if (const MeaningRow* row = Find(StatusSource(result), status)) return row->meaning_class;
  if (result == -4) return MeaningClass::kProxy;
  // A status of 0 that no row explains carries no refusal, so the failure stays a general one.
  return status != 0 ? MeaningClass::kRefused : MeaningClass::kFailure;
}

}  // namespace ovix::tool
