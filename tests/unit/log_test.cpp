#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include <string>

#include "base/log_escaped_ranges.h"
#include "base/text.h"

namespace larkon {
namespace {

// Month, day, hour, minute and second are all below ten, so a lost leading zero changes the
// expected text. tm_mon counts from 0, which is why 2 prints as 03.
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
  // A std::string because a message may hold a NUL: the first row passes its length, 13, to keep
  // the \0 and the d after it.
  std::string message;
  std::string written;  // the message part of the line
};

// Page content quoted in a message can neither split the line nor make it read otherwise.
const EscapeCase escapeCases[] = {
    {"C0 controls and DEL", std::string("a\nb\r\tc\x1b[2J\x7f\0d", 13), "a\\nb\\r\\tc\\x1b[2J\\x7f\\x00d"},
    {"UTF-8 as it stands, backslashes doubled", "Кэш C:\\x — 😀", "Кэш C:\\\\x — 😀"},
    // Plain characters that read like an escape stay distinguishable from it.
    {"a backslash and n", "a\\nb", "a\\\\nb"},
    {"a backslash and x41", "\\x41", "\\\\x41"},
    {"C1 next line", "a\u0085b", "a\\xc2\\x85b"},
    {"C1 control sequence introducer", "\u009b2J", "\\xc2\\x9b2J"},
    {"no-break space after the C1 range", "a\u00a0b", "a\u00a0b"},
    {"line separator", "a\u2028b", "a\\xe2\\x80\\xa8b"},
    {"paragraph separator", "a\u2029b", "a\\xe2\\x80\\xa9b"},
    {"left-to-right and right-to-left marks", "\u200e\u200f", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f"},
    {"embedding and override", "\u202a\u202e", "\\xe2\\x80\\xaa\\xe2\\x80\\xae"},
    {"isolates", "\u2066\u2069", "\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},
    {"last C1 control", "a\u009fb", "a\\xc2\\x9fb"},
    // Format characters (Cf), all of them, not only the bidirectional ones.
    {"Arabic letter mark", "a\u061cb", "a\\xd8\\x9cb"},
    {"soft hyphen", "a\u00adb", "a\\xc2\\xadb"},
    {"zero-width space, joiners", "\u200b\u200c\u200d", "\\xe2\\x80\\x8b\\xe2\\x80\\x8c\\xe2\\x80\\x8d"},
    {"word joiner, deprecated format characters", "\u2060\u206a\u206f",
     "\\xe2\\x81\\xa0\\xe2\\x81\\xaa\\xe2\\x81\\xaf"},
    {"zero-width no-break space", "\ufeff", "\\xef\\xbb\\xbf"},
    {"language tag and tag letters", "\U000E0001\U000E0041\U000E007F",
     "\\xf3\\xa0\\x80\\x81\\xf3\\xa0\\x81\\x81\\xf3\\xa0\\x81\\xbf"},
    {"a format character beyond the first plane", "\U0001D173", "\\xf0\\x9d\\x85\\xb3"},
    // Neighbours of those ranges in other categories (Po, Zs, Sm, Cn, So, Mn) stay as they are.
    {"neighbours of the escaped ranges", "\u2027\u202f\u0606\u2065\ufffc\U000E0000\U000E0100",
     "\u2027\u202f\u0606\u2065\ufffc\U000E0000\U000E0100"},
    {"bytes that are not UTF-8", "a\xff\xc3(\xe2\x80", "a\\xff\\xc3(\\xe2\\x80"},
};

TEST(LogLine, EscapesWhatCouldSplitOrDisguiseIt) {
  for (const EscapeCase& row : escapeCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(logLine(sampleTime(), row.message), "2026/03/05 07:04:09 " + row.written + "\n");
  }
}

// The message that a line's message part stands for, read back by the escapes' rule.
std::string readBack(std::string_view written) {
  std::string message;
  for (std::size_t at = 0; at < written.size(); ++at) {
    if (written[at] != '\\') {
      message += written[at];
      continue;
    }
    const char kind = written.at(++at);
    if (kind == 'x') {
      message += static_cast<char>(std::stoi(std::string(written.substr(at + 1, 2)), nullptr, 16));
      at += 2;
    } else {
      message += kind == 'n' ? '\n' : kind == 'r' ? '\r' : kind == 't' ? '\t' : kind;
    }
  }
  return message;
}

// What a page could write to pass for an escape gives a line of its own.
TEST(LogLine, EveryLineReadsBackOneWay) {
  const struct {
    std::string character;
    std::string lookAlike;  // the character's escape, written as plain characters
  } rows[] = {
      {"\n", "\\n"},
      {"\t", "\\t"},
      {"\u202e", "\\xe2\\x80\\xae"},
      {"\xff", "\\xff"},
      {"\\", "\\\\"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lookAlike);
    const std::string escaped = logLine(sampleTime(), row.character);
    const std::string plain = logLine(sampleTime(), row.lookAlike);
    EXPECT_NE(escaped, plain);
    EXPECT_EQ(readBack(escaped.substr(20, escaped.size() - 21)), row.character);
    EXPECT_EQ(readBack(plain.substr(20, plain.size() - 21)), row.lookAlike);
  }
}

// Codes from 0x10000 up need a surrogate pair: U+1D173 leaves the offset 0xD173, which splits into
// 0xD834 and 0xDD73.
std::string utf8Of(char32_t code) {
  if (code < 0x10000) return utf8FromUtf16(std::u16string(1, static_cast<char16_t>(code)));
  const char32_t offset = code - 0x10000;
  return utf8FromUtf16(std::u16string{static_cast<char16_t>(0xD800 + (offset >> 10)),
                                      static_cast<char16_t>(0xDC00 + (offset & 0x3FF))});
}

// The ends of every range of the table are escaped, their outer neighbours are not.
TEST(AppendEscaped, EveryRangeOfTheTableToItsEnds) {
  const auto escapes = [](char32_t code) {
    std::string out;
    appendEscaped(out, utf8Of(code));
    return out != utf8Of(code);
  };
  for (const CodePointRange& range : logEscapedRanges) {
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << unsigned{range.first} << "..U+"
                                    << unsigned{range.last});
    EXPECT_TRUE(escapes(range.first));
    EXPECT_TRUE(escapes(range.last));
    if (range.first > 0) {
      EXPECT_FALSE(escapes(range.first - 1));
    }
    EXPECT_FALSE(escapes(range.last + 1));
  }
}

#if GTEST_HAS_DEATH_TEST
// The action runs after the line and before the end, once, and only while its BeforeFatalExit
// lives; the exit status is 1 either way.
TEST(FatalDeathTest, RunsTheLivingActionAfterItsLineThenEndsWithStatusOne) {
  const auto withAction = [] {
    const BeforeFatalExit stopFirst([] { std::fputs("action ran\n", stderr); });
    fatal("the reason");
  };
  EXPECT_EXIT(withAction(), testing::ExitedWithCode(1), " the reason\naction ran\n$");
  const auto afterItsScope = [] {
    { const BeforeFatalExit gone([] { std::fputs("action ran\n", stderr); }); }
    fatal("the reason");
  };
  EXPECT_EXIT(afterItsScope(), testing::ExitedWithCode(1), " the reason\n$");
}
#endif

TEST(Hex32, EightLowerCaseDigits) {
  EXPECT_EQ(hex32(0x80070005u), "80070005");
  // Short values are padded with zeros to the full width.
  EXPECT_EQ(hex32(0x1u), "00000001");
  EXPECT_EQ(hex32(0xABCDEF12u), "abcdef12");
}

TEST(Decimal, SignedWholeRange) {
  EXPECT_EQ(decimal(0), "0");
  EXPECT_EQ(decimal(-1073741819), "-1073741819");
  EXPECT_EQ(decimal(259), "259");
  EXPECT_EQ(decimal(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(decimal(INT64_MAX), "9223372036854775807");
}

}  // namespace
}  // namespace larkon
