/*
 * Conversions between UTF-8 and UTF-16 are checked on well-formed text and on broken input, which
 * yields U+FFFD instead of an error.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace larkon {
namespace {

TEST(Utf16FromUtf8, WellFormedText) {
  EXPECT_EQ(utf16FromUtf8(""), u"");
  EXPECT_EQ(utf16FromUtf8("Larkon Helper — панель"), u"Larkon Helper — панель");
  // U+1F600 lies 0xF600 above 0x10000: the upper ten bits, 0x3D, give D83D and the lower ten,
  // 0x200, give DE00.
  EXPECT_EQ(utf16FromUtf8("emoji 😀"), u"emoji \xD83D\xDE00");
  // The explicit length keeps the NUL and the b after it; from the bare literal the string would
  // end at a.
  EXPECT_EQ(utf16FromUtf8(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Utf16FromUtf8, IllFormedSequencesBecomeReplacementCharacters) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"\xff", u"\xFFFD"},
      {"a\xc3", u"a\xFFFD"},                 // truncated
      {"\xc0\xaf", u"\xFFFD\xFFFD"},         // overlong
      {"\xed\xa0\x80", u"\xFFFD\xFFFD\xFFFD"},  // encoded surrogate
      {"\xf4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // beyond U+10FFFF
      {"\xe2\x82x", u"\xFFFDx"},             // maximal invalid prefix, then the next character
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(utf16FromUtf8(input), expected);
  }
}

TEST(Utf8FromUtf16, RoundTripAndUnpairedSurrogates) {
  const std::string text = "Кэш\\файл — ё.txt 😀";
  EXPECT_EQ(utf8FromUtf16(utf16FromUtf8(text)), text);
  // The literals are split because a hex escape would swallow the following b as another digit.
  EXPECT_EQ(utf8FromUtf16(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8FromUtf16(u"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8FromUtf16(u"x\xD83D"), "x\xEF\xBF\xBD");
}

TEST(ContainsNul, Cases) {
  EXPECT_FALSE(containsNul("window.external={}"));
  EXPECT_TRUE(containsNul(std::string("a\0", 2)));
}

}  // namespace
}  // namespace larkon
