#include "core/value.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "core/printable.h"

namespace ovix::tool {
namespace {

// JSON wants UTF-8; a token's texts are bytes (GBK where they are Chinese), so every byte
// outside printable ASCII goes out as \u00XX and a script gets the bytes back unchanged.
void WriteJsonString(std::ostream& out, const std::string& text) {
  out << '"';
  for (unsigned char character : text) {
    if (character == '"' || character == '\\') {
      out << '\\' << character;
    } else if (character < 0x20 || character >= 0x7F) {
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
std::string ItemLine(const Value& item) {
  if (IsScalar(item)) return item.Text();
  std::string line;
  if (item.IsList()) {
    for (const Value& element : item.items()) line += (line.empty() ? "" : " ") + ItemLine(element);
    return line;
  }
  for (const auto& [key, value] : item.fields()) {
    line += (line.empty() ? "" : "  ") + key + "=" + (IsScalar(value) ? value.Text() : ItemLine(value));
  }
  return line;
}

void WriteObjectLines(std::ostream& out, const Value& object, const std::string& indent) {
  std::size_t width = 0;
  for (const auto& [key, value] : object.fields()) width = std::max(width, key.size());
  for (const auto& [key, value] : object.fields()) {
    const std::string label = indent + key + ":" + std::string(width - key.size(), ' ');
    if (IsScalar(value)) {
      WriteLine(out, label + ' ' + value.Text());
    } else if (value.IsObject()) {
      WriteLine(out, indent + key + ":");
      WriteObjectLines(out, value, indent + "  ");
    } else if (value.items().empty()) {
      WriteLine(out, label + " none");
    } else if (std::all_of(value.items().begin(), value.items().end(), IsScalar)) {
      WriteLine(out, label + ' ' + ItemLine(value));
    } else {
      WriteLine(out, indent + key + ":");
      for (const Value& item : value.items()) WriteLine(out, indent + "  " + ItemLine(item));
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

std::string Value::Text() const {
  if (const auto* text = std::get_if<std::string>(&content_)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&content_)) return std::to_string(*number);
  if (const auto* flag = std::get_if<bool>(&content_)) return *flag ? "yes" : "no";
  if (std::holds_alternative<std::monostate>(content_)) return "none";
  return ItemLine(*this);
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

void Value::WriteLines(std::ostream& out) const {
  if (IsObject()) {
    WriteObjectLines(out, *this, "");
  } else if (IsList()) {
    for (const Value& item : items()) WriteLine(out, ItemLine(item));
  } else {
    WriteLine(out, Text());
  }
}

}  // namespace ovix::tool
