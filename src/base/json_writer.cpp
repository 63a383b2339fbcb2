/*
 * Writes JSON by appending to one string. A key or value first passes through BeforeValue, which
 * decides on the comma from two pieces of state: a stack with one flag per open object or array,
 * and a mark that a key was just written. Begin calls push a flag and End calls pop it, so an
 * empty stack with text written means the document is complete.
 */
#include "base/json_writer.h"

#include <cstdio>

#include "base/windows_1252.h"

namespace varrow {

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20 || b >= 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(Cp1252ToUnicode(b)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void JsonWriter::BeforeValue() {
  // In {"a":1,"b":2} the key "a" finds the flag false and sets it, the 1 returns here without a
  // comma, and the key "b" finds the flag true and writes one.
  if (afterKey) {
    afterKey = false;
    return;
  }
  if (!hasMembers.empty()) {
    if (hasMembers.back()) out += ',';
    hasMembers.back() = true;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out += '{';
  // Pushed after BeforeValue, because the comma before the bracket belongs to the enclosing level.
  hasMembers.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  out += '}';
  // pop_back on an empty vector is undefined, so a surplus End call only adds its bracket.
  if (!hasMembers.empty()) hasMembers.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out += '[';
  hasMembers.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out += ']';
  if (!hasMembers.empty()) hasMembers.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  AppendJsonString(out, key);
  out += ':';
  afterKey = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  BeforeValue();
  AppendJsonString(out, value);
  return *this;
}

JsonWriter& JsonWriter::Int(std::int64_t value) {
  BeforeValue();
  out += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out += "null";
  return *this;
}

std::string JsonWriter::Text() const { return hasMembers.empty() && !out.empty() ? out + "\n" : out; }

}  // namespace varrow
