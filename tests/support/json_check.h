/*
 * Checks JSON by recursive descent without building any values. One cursor moves through the text:
 * each parsing method steps over what it accepts and returns false at the first mismatch, with no
 * way back, so the cursor then tells where the check stopped. Values call the object and array
 * code, which calls back for each value inside.
 */
#pragma once
// Checks that a text is exactly one JSON document (RFC 8259): tests of --json outputs.
#include <cctype>
#include <cstring>
#include <string>

namespace varrow::test {

class JsonCheck {
 public:
  // True when `text` is one JSON value with nothing but whitespace around it; else `error`
  // says where it stopped.
  static bool IsDocument(const std::string& text, std::string* error = nullptr) {
    JsonCheck c(text);
    // Trailing whitespace is skipped before the end is tested. For "1 2" the number ends at offset
    // 1, the space moves the cursor to 2, and the leftover "2" is reported there.
    const bool ok = c.Value() && (c.Space(), c.at == text.size());
    if (!ok && error) *error = "not JSON at offset " + std::to_string(c.at) + ": " + text.substr(c.at, 40);
    return ok;
  }

 private:
  explicit JsonCheck(const std::string& t) : text(t) {}
  void Space() {
    while (at < text.size() && std::strchr(" \t\r\n", text[at])) ++at;
  }
  bool Take(char c) {
    Space();
    if (at < text.size() && text[at] == c) return ++at, true;
    return false;
  }
  bool Word(const char* w) {
    const std::size_t n = std::strlen(w);
    if (text.compare(at, n, w) != 0) return false;
    at += n;
    return true;
  }
  bool Value() {
    // Bounds the recursion: a value nested 65 deep fails the whole check.
    if (++depth > 64) return false;
    Space();
    bool ok = false;
    if (at >= text.size()) {
      ok = false;
    } else if (text[at] == '{') {
      ok = Members('}', true);
    } else if (text[at] == '[') {
      ok = Members(']', false);
    } else if (text[at] == '"') {
      ok = String();
    } else if (text[at] == '-' || std::isdigit(static_cast<unsigned char>(text[at]))) {
      ok = Number();
    } else {
      ok = Word("true") || Word("false") || Word("null");
    }
    --depth;
    return ok;
  }
  bool Members(char close, bool object) {
    ++at;
    if (Take(close)) return true;
    do {
      // The explicit skip is needed because String expects the quote right at the cursor.
      if (object && !(Space(), String() && Take(':'))) return false;
      // After a comma a value is required, so "[1,]" fails here at the bracket.
      if (!Value()) return false;
    } while (Take(','));
    return Take(close);
  }
  bool String() {
    if (at >= text.size() || text[at] != '"') return false;
    for (++at; at < text.size(); ++at) {
      const unsigned char c = static_cast<unsigned char>(text[at]);
      if (c == '"') return ++at, true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (++at >= text.size()) return false;
      if (text[at] == 'u') {
        for (int i = 0; i < 4; ++i)
          if (++at >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at]))) return false;
      } else if (!std::strchr("\"\\/bfnrt", text[at])) {
        return false;
      }
    }
    return false;
  }
  bool Digits() {
    const std::size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return at > start;
  }
  bool Number() {
    if (text[at] == '-') ++at;
    // A leading zero stands alone: in "012" only the 0 is taken, and the caller then fails on the
    // 1.
    if (at < text.size() && text[at] == '0')
      ++at;
    else if (!Digits())
      return false;
    if (at < text.size() && text[at] == '.' && (++at, !Digits())) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      if (!Digits()) return false;
    }
    return true;
  }

  const std::string& text;
  std::size_t at = 0;
  int depth = 0;
};

}  // namespace varrow::test
