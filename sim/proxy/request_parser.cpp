#include "proxy/request_parser.h"

#include <algorithm>
#include <optional>

#include "common/bytes.h"
#include "common/packed_decimal.h"
#include "proxy/gbk.h"

namespace ovix::sim::proxy {
namespace {

constexpr std::string_view kProlog = "<?XML VERSION=\"1.0\"?>\r\n";
constexpr std::string_view kEndMarker = "<!--OVER-->";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTagName = "TAG";
constexpr std::size_t kTagLength = 16;

struct ElementLine {
  std::string_view name;
  std::string_view value;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Hex as the library sends it: its upper-casing leaves no lower-case digit.
bool IsUpperHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

template <typename Predicate>
bool AllOf(std::string_view text, Predicate predicate) {
  return std::all_of(text.begin(), text.end(), predicate);
}

bool IsUpperHex(std::string_view text, std::size_t length) {
  return text.size() == length && AllOf(text, IsUpperHexDigit);
}

bool IsDigits(std::string_view text, std::size_t shortest, std::size_t longest) {
  return text.size() >= shortest && text.size() <= longest && AllOf(text, IsDigit);
}

char LowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(),
                    [](char a, char b) { return LowerCase(a) == b; });
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\"");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\"") - first + 1);
}

// A parameter "charset=GBK", in any case, among those of the media type.
bool NamesGbk(std::string_view content_type) {
  std::size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = content_type.find(';', start + 1);
    const std::string_view parameter = content_type.substr(start + 1, end - start - 1);
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && EqualsIgnoringCase(Trimmed(parameter.substr(0, equals)), "charset") &&
        EqualsIgnoringCase(Trimmed(parameter.substr(equals + 1)), "gbk")) {
      return true;
    }
    start = end;
  }
  return false;
}

// Each line ends with CRLF; nothing when the text does not.
std::optional<std::vector<std::string_view>> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find(kLineEnd);
    if (end == std::string_view::npos) return std::nullopt;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + kLineEnd.size());
  }
  return lines;
}

bool IsName(std::string_view name) {
  return !name.empty() && name.front() != '/' && name.find_first_of("<>") == std::string_view::npos;
}

// "<name>".
std::optional<std::string_view> OpeningTag(std::string_view line) {
  if (line.size() < 2 || line.front() != '<' || line.back() != '>') return std::nullopt;
  std::string_view name = line.substr(1, line.size() - 2);
  if (!IsName(name)) return std::nullopt;
  return name;
}

bool IsClosingTag(std::string_view line, std::string_view name) {
  return line.size() == name.size() + 3 && line.starts_with("</") && line.substr(2, name.size()) == name &&
         line.back() == '>';
}

// "<name>value</name>"; the value may hold anything, as the library escapes nothing.
std::optional<ElementLine> ReadElementLine(std::string_view line) {
  const std::size_t name_end = line.find('>');
  if (line.empty() || line.front() != '<' || name_end == std::string_view::npos) return std::nullopt;
  const std::string_view name = line.substr(1, name_end - 1);
  if (!IsName(name) || line.size() < name_end + 1 + name.size() + 3) return std::nullopt;
  const std::size_t closing = line.size() - name.size() - 3;
  if (!IsClosingTag(line.substr(closing), name)) return std::nullopt;
  return ElementLine{name, line.substr(name_end + 1, closing - name_end - 1)};
}

bool HasForm(const ElementLayout& layout, std::string_view value) {
  switch (layout.form) {
    case Form::kDiskNumber:
      return value.starts_with("0000") && IsDigits(value, 16, 16);
    case Form::kBlock:
      return IsUpperHex(value, 32);
    case Form::kBlockOrEmpty:
      return value.empty() || IsUpperHex(value, 32);
    case Form::kHex:
      return value.size() % 2 == 0 && AllOf(value, IsUpperHexDigit);
    case Form::kCommandHeader:
      return IsUpperHex(value, 10);
    case Form::kNumber:
      return IsDigits(value, 1, 3) && (value.size() == 1 || value.front() != '0');
    case Form::kDigits:
      return IsDigits(value, 1, 20);
    case Form::kKeyId:
      return IsDigits(value, 4, 4);
    case Form::kDate:
      return IsDigits(value, 8, 8) && IsValidDate(*FromHex(value));
    case Form::kTaxpayerId:
      return value.size() <= 20 && AllOf(value, [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte >= 0x20 && byte <= 0x7F;
             });
    case Form::kShortText:
      return value.size() <= 32;
    case Form::kText:
      return true;
    case Form::kExactly:
      return value == layout.exactly;
  }
  return false;
}

bool NamesMatch(const std::vector<ElementLine>& lines, const MessageLayout& layout) {
  if (lines.size() != layout.elements.size() + 1 || lines.front().name != kTagName) return false;
  for (std::size_t index = 0; index < layout.elements.size(); ++index) {
    if (lines[index + 1].name != GbkName(layout.elements[index].element)) return false;
  }
  return true;
}

}  // namespace

std::string_view Request::Value(Element element) const {
  const MessageLayout& layout = LayoutOf(message);
  for (std::size_t index = 0; index < layout.elements.size() && index < values.size(); ++index) {
    if (layout.elements[index].element == element) return values[index];
  }
  return {};
}

ParsedRequest ParseRequest(std::string_view content_type, std::string_view body) {
  ParsedRequest parsed;
  auto refuse = [&parsed](ErrorNumber error) {
    parsed.error = error;
    return parsed;
  };
  if (!NamesGbk(content_type) || !IsGbk(body) || !body.starts_with(kProlog)) return refuse(kNotARequest);
  const std::size_t marker = body.find(kEndMarker);
  if (marker == std::string_view::npos || marker + kEndMarker.size() != body.size()) return refuse(kNotARequest);
  const std::optional<std::vector<std::string_view>> lines =
      Lines(body.substr(kProlog.size(), marker - kProlog.size()));
  if (!lines || lines->size() < 2) return refuse(kNotARequest);
  const std::optional<std::string_view> root = OpeningTag(lines->front());
  if (!root || !IsClosingTag(lines->back(), *root)) return refuse(kNotARequest);
  const std::optional<Message> message = MessageNamed(*root);
  if (!message) return refuse(kUnknownRoot);

  std::vector<ElementLine> elements;
  for (std::size_t index = 1; index + 1 < lines->size(); ++index) {
    std::optional<ElementLine> element = ReadElementLine((*lines)[index]);
    if (!element) return refuse(kNotARequest);
    elements.push_back(*element);
  }
  if (!elements.empty() && elements.front().name == kTagName && IsUpperHex(elements.front().value, kTagLength)) {
    parsed.request.tag = elements.front().value;
  }
  const MessageLayout& layout = LayoutOf(*message);
  if (!NamesMatch(elements, layout)) return refuse(kElementOutOfPlace);
  if (parsed.request.tag.empty()) return refuse(kWrongForm);
  for (std::size_t index = 0; index < layout.elements.size(); ++index) {
    const std::string_view value = elements[index + 1].value;
    if (!HasForm(layout.elements[index], value)) return refuse(kWrongForm);
    parsed.request.values.emplace_back(value);
  }
  parsed.request.message = *message;
  return parsed;
}

}  // namespace ovix::sim::proxy
