/*
 * Pins the exact wording ResultText gives for a code, leading and double spaces included. A code
 * either has its own message, falls into the range 0x20100 to 0x201FF, where the low byte is
 * printed as flags, or gets a default text that shows the code in hex.
 */
#include "results/result_codes.h"

#include <gtest/gtest.h>

namespace varrow {
namespace {

struct TextCase {
  ResultCode code;
  const char* text;
};

TEST(ResultText, GivesTheMessageOfEachKindOfCode) {
  // 0x20140 prints flags 0x40, while 0x20200, one past the range, gets the default text. That text
  // pads the hex code with spaces to eight places and adds one space after it: 10021 gets three in
  // front, 10010001 none. Different codes may share a message, as 0x10002 and 0x50002 do.
  const TextCase cases[] = {TextCase{0, "Successful."},
                            TextCase{0x20100, "Printer has replied 'ANS_FAILURE' Flags:0x00"},
                            TextCase{0x20140, "Printer has replied 'ANS_FAILURE' Flags:0x40"},
                            TextCase{0x201FF, "Printer has replied 'ANS_FAILURE' Flags:0xFF"},
                            TextCase{0x10021, "This Error is not supported :    10021 "},
                            TextCase{0x20200, "This Error is not supported :    20200 "},
                            TextCase{0x1000000, "This Error is not supported :  1000000 "},
                            TextCase{0x1000008, "This Error is not supported :  1000008 "},
                            TextCase{0x10010001, "This Error is not supported : 10010001 "},
                            TextCase{0x10002, "Can not open the port"},
                            TextCase{0x50002, "Can not open the port"},
                            TextCase{0x60002, " there are too many firmware "},
                            TextCase{0x1000007, " This file already exits, erase old file and try again."},
                            TextCase{0x10001, "The port is already  open"},
                            TextCase{0x2001A, "Can't send \"Go To Monitor\" command (<GS U M>)"},
                            TextCase{0x40007, "The cryptation function is not included. "},
                            TextCase{0x30005, "there is enough entry to add an other file."},
                            TextCase{0xD0303, "Input buffer must be NULL"},
                            TextCase{0x1000001, "Malloc Error not enough of memory"}};
  for (const TextCase& c : cases) EXPECT_EQ(ResultText(c.code), c.text) << std::hex << c.code;
}

TEST(ResultText, TemplateMessageCarriesTheWebSiteAndLineFeeds) {
  std::string text = ResultText(0xC0003);
  // rfind with position 0 can match only at the start, so this tests for a prefix. The site
  // address between the two checked pieces is left open.
  EXPECT_EQ(text.rfind("No compatible template found.\n\nPlease visit QOR Website (", 0), 0u);
  EXPECT_NE(text.find(") and download the latest template files.\n\nIf the problem persist, please contact QOR."),
            std::string::npos);
}

// 0x2001A has a message of its own, while 0x2001B, one higher, must not borrow it.
TEST(ResultText, CodesNotInTheTableGetTheDefaultText) {
  // Neighbours of real rows: comparison is on all 32 bits.
  for (ResultCode code : {0x3001Cu, 0x60016u, 0x10000u, 0x2001Bu})
    EXPECT_EQ(ResultText(code).rfind("This Error is not supported : ", 0), 0u) << std::hex << code;
}

}  // namespace
}  // namespace varrow
