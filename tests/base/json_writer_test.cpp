/*
 * Checks the JSON output byte for byte, from the escaping of single strings up to nested
 * containers built by chained JsonWriter calls. AppendJsonString is tested directly against
 * expected literals, then through the writer with an independent syntax check. The writer places
 * commas and colons itself, and its text can be read at any point, even before the outermost
 * container is closed.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include "support/json_check.h"

namespace varrow {
namespace {

TEST(JsonStringTest, EscapesEveryByteThatIsNotPrintableAscii) {
  struct Case {
    std::string text;
    const char* json;
  } cases[] = {
      {"plain text 123", R"("plain text 123")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir\\file", R"("C:\\dir\\file")"},
      {"a/b", R"("a/b")"},
      {"tab\tcr\rlf\nbs\bff\f", R"("tab\tcr\rlf\nbs\bff\f")"},
      {std::string("nul\0end", 7), R"("nul\u0000end")"},
      {"\x01\x1F\x7F", R"("\u0001\u001F\u007F")"},
      // Single-byte texts are Windows-1252: bytes above 0x7F are their characters, never raw bytes.
      {"caf\xE9 \xFF", R"("caf\u00E9 \u00FF")"},
      {"\x80 5, \x93quoted\x94 \x85", R"("\u20AC 5, \u201Cquoted\u201D \u2026")"},
      {"\x81\x9F", R"("\u0081\u0178")"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, c.json);
  }
}

TEST(JsonStringTest, EveryByteValueGivesValidAsciiJson) {
  std::string all;
  // The counter is an int because a char could never reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  JsonWriter json;
  json.BeginArray().String(all).EndArray();
  const std::string text = json.Text();
  std::string error;
  EXPECT_TRUE(test::JsonCheck::IsDocument(text, &error)) << error;
  // The line feed is allowed only for the one that ends a finished document; one inside the string
  // would already fail the syntax check. Where char is signed, bytes from 0x80 up are negative and
  // fail the lower bound.
  for (char c : text) EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\n') << static_cast<int>(c);
}

TEST(JsonWriterTest, SeparatesMembersAndNestsContainers) {
  JsonWriter json;
  json.BeginObject()
      .Field("name", "Logo")
      .Field("size", 1024)
      .Field("crc", 0xC0F0u)
      .Field("big", std::uint64_t{5000000000})
      .Field("protected", false)
      .Key("none")
      .Null()
      .Key("list")
      .BeginArray()
      .Int(-1)
      .BeginObject()
      .EndObject()
      .BeginArray()
      .EndArray()
      .String("x")
      .EndArray()
      .Key("inner")
      .BeginObject()
      .Field("a\"b", true)
      .EndObject()
      .EndObject();
  // 0xC0F0 comes out in decimal as 49392, and 5000000000 would not fit in 32 bits. Empty
  // containers still count as elements, so commas surround {} and [].
  EXPECT_EQ(json.Text(),
            "{\"name\":\"Logo\",\"size\":1024,\"crc\":49392,\"big\":5000000000,\"protected\":false,\"none\":null,"
            "\"list\":[-1,{},[],\"x\"],\"inner\":{\"a\\\"b\":true}}\n");
}

TEST(JsonWriterTest, AnUnfinishedDocumentHasNoLineFeed) {
  JsonWriter json;
  // The array is left open on purpose: closing the outermost container is what adds the line feed.
  json.BeginArray().Int(1);
  EXPECT_EQ(json.Text(), "[1");
  json.EndArray();
  EXPECT_EQ(json.Text(), "[1]\n");
}

}  // namespace
}  // namespace varrow
