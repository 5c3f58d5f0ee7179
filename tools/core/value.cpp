#include "core/value.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string_view>

#include "core/hex.h"
#include "core/printable.h"

namespace ovix::tool {
namespace {

// What stands in JSON for a byte that begins no GBK character: U+FFFD.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    std::uint32_t code = lead;
    std::uint32_t least = 0;
    if (lead >= 0xF0 && lead < 0xF8) {
      length = 4, code = lead & 0x07, least = 0x10000;
    } else if (lead >= 0xE0) {
      length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xC0) {
      length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0x80) {
      return false;
    }
    if (lead >= 0xF8 || text.size() - at < length) return false;
    for (std::size_t next = at + 1; next < at + length; ++next) {
      const auto continuation = static_cast<unsigned char>(text[next]);
      if ((continuation & 0xC0) != 0x80) return false;
      code = code << 6 | (continuation & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

// JSON wants UTF-8. A text that is UTF-8 (a GBK text once converted, or a path or message
// in the user's UTF-8) goes out as it is but for its control bytes; in any other text every
// byte outside printable ASCII goes out as \u00XX, so that a script gets the bytes back
// unchanged.
void WriteJsonString(std::ostream& out, const std::string& text) {
  const bool utf8 = IsUtf8(text);
  out << '"';
  for (unsigned char character : text) {
    if (character == '"' || character == '\\') {
      out << '\\' << character;
    } else if (character < 0x20 || character == 0x7F || (character > 0x7F && !utf8)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", character);
      out << escape;
    } else {
      out << character;
    }
  }
  out << '"';
}

// Every line for people goes out through here, whatever the texts in it came from.
void WriteLine(std::ostream& out, const std::string& line) { out << Printable(line) << '\n'; }

bool IsScalar(const Value& value) { return !value.IsObject() && !value.IsList(); }

// One item of a list on one line: its fields as key=value, or the scalar itself.
std::string ItemLine(const Value& item, LineCharset charset) {
  if (IsScalar(item)) return item.Text(charset);
  std::string line;
  if (item.IsList()) {
    for (const Value& element : item.items()) line += (line.empty() ? "" : " ") + ItemLine(element, charset);
    return line;
  }
  for (const auto& [key, value] : item.fields()) line += (line.empty() ? "" : "  ") + key + "=" + ItemLine(value, charset);
  return line;
}

void WriteObjectLines(std::ostream& out, const Value& object, const std::string& indent, LineCharset charset) {
  std::size_t width = 0;
  for (const auto& [key, value] : object.fields()) width = std::max(width, key.size());
  for (const auto& [key, value] : object.fields()) {
    const std::string label = indent + key + ":" + std::string(width - key.size(), ' ');
    if (IsScalar(value)) {
      WriteLine(out, label + ' ' + value.Text(charset));
    } else if (value.IsObject()) {
      WriteLine(out, indent + key + ":");
      WriteObjectLines(out, value, indent + "  ", charset);
    } else if (value.items().empty()) {
      WriteLine(out, label + " none");
    } else if (std::all_of(value.items().begin(), value.items().end(), IsScalar)) {
      WriteLine(out, label + ' ' + ItemLine(value, charset));
    } else {
      WriteLine(out, indent + key + ":");
      for (const Value& item : value.items()) WriteLine(out, indent + "  " + ItemLine(item, charset));
    }
  }
}

}  // namespace

Value& Value::Set(std::string key, Value value) {
  std::get<Fields>(content_).emplace_back(std::move(key), std::move(value));
  return *this;
}

Value& Value::Append(Value value) {
  std::get<Items>(content_).push_back(std::move(value));
  return *this;
}

std::string Value::Text(LineCharset charset) const {
  if (const auto* text = std::get_if<std::string>(&content_)) return *text;
  if (const auto* gbk = std::get_if<GbkText>(&content_)) {
    return charset == LineCharset::kUtf8 ? GbkToUtf8(gbk->bytes, "").text : gbk->bytes;
  }
  if (const auto* number = std::get_if<std::int64_t>(&content_)) return std::to_string(*number);
  if (const auto* flag = std::get_if<bool>(&content_)) return *flag ? "yes" : "no";
  if (std::holds_alternative<std::monostate>(content_)) return "none";
  return ItemLine(*this, charset);
}

const std::string* Value::GbkBytes() const {
  const auto* gbk = std::get_if<GbkText>(&content_);
  return gbk != nullptr ? &gbk->bytes : nullptr;
}

const Value* Value::Find(const std::string& key) const {
  if (!IsObject()) return nullptr;
  for (const auto& [name, value] : fields()) {
    if (name == key) return &value;
  }
  return nullptr;
}

void Value::WriteJson(std::ostream& out) const {
  if (const auto* text = std::get_if<std::string>(&content_)) {
    WriteJsonString(out, *text);
  } else if (const auto* gbk = std::get_if<GbkText>(&content_)) {
    WriteJsonString(out, GbkToUtf8(gbk->bytes, kReplacementCharacter).text);
  } else if (const auto* number = std::get_if<std::int64_t>(&content_)) {
    out << *number;
  } else if (const auto* flag = std::get_if<bool>(&content_)) {
    out << (*flag ? "true" : "false");
  } else if (std::holds_alternative<std::monostate>(content_)) {
    out << "null";
  } else if (IsList()) {
    out << '[';
    bool first = true;
    for (const Value& item : items()) {
      if (!first) out << ',';
      first = false;
      item.WriteJson(out);
    }
    out << ']';
  } else {
    out << '{';
    bool first = true;
    for (const auto& [key, value] : fields()) {
      if (!first) out << ',';
      first = false;
      WriteJsonString(out, key);
      out << ':';
      value.WriteJson(out);
      // A script that needs the bytes that did not convert finds them beside the text.
      if (const std::string* bytes = value.GbkBytes(); bytes != nullptr && !GbkToUtf8(*bytes, "").exact) {
        out << ',';
        WriteJsonString(out, key + "_hex");
        out << ':';
        WriteJsonString(out, ToHex(std::vector<std::uint8_t>(bytes->begin(), bytes->end())));
      }
    }
    out << '}';
  }
}

void Value::WriteJsonDocument(std::ostream& out) const {
  Value document = Value::Object();
  document.Set("ovix_json", kJsonShape);
  for (const auto& [key, value] : fields()) document.Set(key, value);
  document.WriteJson(out);
  out << '\n';
}

void Value::WriteLines(std::ostream& out, LineCharset charset) const {
  if (IsObject()) {
    WriteObjectLines(out, *this, "", charset);
  } else if (IsList()) {
    for (const Value& item : items()) WriteLine(out, ItemLine(item, charset));
  } else {
    WriteLine(out, Text(charset));
  }
}

}  // namespace ovix::tool
