#include "base/log.h"

#include <gtest/gtest.h>

namespace larkon {
namespace {

std::tm sampleTime() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;  // March
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 4;
  t.tm_sec = 9;
  return t;
}

TEST(LogLine, DateTimeMessageAndBareLineFeed) {
  EXPECT_EQ(logLine(sampleTime(), "Result: 80070002"), "2026/03/05 07:04:09 Result: 80070002\n");
}

struct EscapeCase {
  const char* name;
  std::string message;
  std::string written;  // the message part of the line
};

// Page content quoted in a message can neither split the line nor make it read otherwise.
const EscapeCase escapeCases[] = {
    {"C0 controls and DEL", std::string("a\nb\r\tc\x1b[2J\x7f\0d", 13), "a\\nb\\r\\tc\\x1b[2J\\x7f\\x00d"},
    {"UTF-8 and backslashes as they stand", "Кэш C:\\x — 😀", "Кэш C:\\x — 😀"},
    {"C1 next line", "a\u0085b", "a\\xc2\\x85b"},
    {"C1 control sequence introducer", "\u009b2J", "\\xc2\\x9b2J"},
    {"no-break space after the C1 range", "a\u00a0b", "a\u00a0b"},
    {"line separator", "a\u2028b", "a\\xe2\\x80\\xa8b"},
    {"paragraph separator", "a\u2029b", "a\\xe2\\x80\\xa9b"},
    {"left-to-right and right-to-left marks", "\u200e\u200f", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f"},
    {"embedding and override", "\u202a\u202e", "\\xe2\\x80\\xaa\\xe2\\x80\\xae"},
    {"isolates", "\u2066\u2069", "\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},
    {"neighbours of the bidirectional controls", "\u200d\u2027\u202f\u2065\u206a",
     "\u200d\u2027\u202f\u2065\u206a"},
    {"bytes that are not UTF-8", "a\xff\xc3(\xe2\x80", "a\\xff\\xc3(\\xe2\\x80"},
};

TEST(LogLine, EscapesWhatCouldSplitOrDisguiseIt) {
  for (const EscapeCase& row : escapeCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(logLine(sampleTime(), row.message), "2026/03/05 07:04:09 " + row.written + "\n");
  }
}

TEST(Hex32, EightLowerCaseDigits) {
  EXPECT_EQ(hex32(0x80070005u), "80070005");
  EXPECT_EQ(hex32(0x1u), "00000001");
  EXPECT_EQ(hex32(0xABCDEF12u), "abcdef12");
}

}  // namespace
}  // namespace larkon
