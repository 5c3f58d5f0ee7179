// What a command reports: one tree of fields that prints either as lines for people or
// as one JSON document for scripts, so that both always say the same.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/gbk_text.h"

namespace ovix::tool {

// Every JSON document that ovix prints says which shape it has at its top level, as
// "ovix_json": this number, so that a script can tell a later shape apart.
inline constexpr int kJsonShape = 1;

class Value {
 public:
  using Fields = std::vector<std::pair<std::string, Value>>;
  using Items = std::vector<Value>;

  Value() : content_(Fields{}) {}
  Value(std::string text) : content_(std::move(text)) {}
  Value(const char* text) : content_(std::string(text)) {}
  Value(std::int64_t number) : content_(number) {}
  Value(int number) : content_(static_cast<std::int64_t>(number)) {}
  Value(unsigned number) : content_(static_cast<std::int64_t>(number)) {}
  Value(bool flag) : content_(flag) {}

  static Value Object() { return Value(); }
  // JSON's null, for a field that does not apply; "none" on lines.
  static Value Null() { return Value(std::monostate{}); }
  // A text from the token or the proxy, in GBK: in UTF-8 in JSON, beside its bytes as
  // "<field>_hex" when they are not all GBK; on lines in the locale's character set.
  static Value Gbk(std::string bytes) { return Value(GbkText{std::move(bytes)}); }
  static Value List() { return Value(Items{}); }

  // Adds a field to an object, in the order it is to be shown.
  Value& Set(std::string key, Value value);
  // Adds an item to a list.
  Value& Append(Value value);

  bool IsObject() const { return std::holds_alternative<Fields>(content_); }
  bool IsList() const { return std::holds_alternative<Items>(content_); }
  const Fields& fields() const { return std::get<Fields>(content_); }
  const Items& items() const { return std::get<Items>(content_); }
  // The field named `key` of an object; nullptr when there is none.
  const Value* Find(const std::string& key) const;

  void WriteJson(std::ostream& out) const;
  // This object as a whole document: its fields after the shape's, and a line end.
  void WriteJsonDocument(std::ostream& out) const;
  void WriteLines(std::ostream& out, LineCharset charset) const;

  // A scalar as people read it.
  std::string Text(LineCharset charset) const;
  // A GBK text, or nullptr.
  const std::string* GbkBytes() const;

 private:
  struct GbkText {
    std::string bytes;
  };

  explicit Value(Items items) : content_(std::move(items)) {}
  explicit Value(std::monostate null) : content_(null) {}
  explicit Value(GbkText text) : content_(std::move(text)) {}

  std::variant<Fields, Items, std::string, std::int64_t, bool, std::monostate, GbkText> content_;
};

}  // namespace ovix::tool
