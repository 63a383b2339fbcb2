#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varrow {

// Appends `text` as a JSON string literal. Texts are single-byte Windows-1252 strings, so every
// byte that is not printable ASCII is written as \uXXXX of its character (0x80 is \u20AC); the
// output is plain ASCII and always valid JSON.
void AppendJsonString(std::string& out, std::string_view text);

// Builds one JSON document. Calls nest as the document does; a key is followed by exactly one
// value (or a Begin...). The writer does not check the nesting: callers are our own commands.
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  // Begins a document's outer object with its "schema" field, the version of the document
  // formats (docs/json.md), raised when a field changes meaning or goes away.
  JsonWriter& BeginDocument() { return BeginObject().Field("schema", kJsonSchema); }
  static constexpr int kJsonSchema = 1;
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);

  JsonWriter& String(std::string_view value);
  JsonWriter& Int(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // Key and value in one call.
  JsonWriter& Field(std::string_view key, std::string_view value) { return Key(key).String(value); }
  JsonWriter& Field(std::string_view key, const char* value) { return Key(key).String(value); }
  JsonWriter& Field(std::string_view key, const std::string& value) { return Key(key).String(value); }
  JsonWriter& Field(std::string_view key, std::int64_t value) { return Key(key).Int(value); }
  JsonWriter& Field(std::string_view key, int value) { return Key(key).Int(value); }
  JsonWriter& Field(std::string_view key, unsigned value) { return Key(key).Int(value); }
  JsonWriter& Field(std::string_view key, std::uint64_t value) {
    return Key(key).Int(static_cast<std::int64_t>(value));
  }
  JsonWriter& Field(std::string_view key, bool value) { return Key(key).Bool(value); }

  // The document so far, followed by a line feed when it is complete.
  std::string Text() const;

 private:
  void BeforeValue();
  std::string out;
  std::vector<bool> hasMembers;  // one per open object or array
  bool afterKey = false;
};

}  // namespace varrow
