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

TEST(LogLine, StaysOneLineWhateverTheMessageHolds) {
  const std::string line = logLine(sampleTime(), std::string("a\nb\r\tc\x1b[2J\x7f\0d", 13));
  EXPECT_EQ(line, "2026/03/05 07:04:09 a\\nb\\r\\tc\\x1b[2J\\x7f\\x00d\n");
}

TEST(LogLine, KeepsUtf8AndBackslashes) {
  EXPECT_EQ(logLine(sampleTime(), "Кэш C:\\x"), "2026/03/05 07:04:09 Кэш C:\\x\n");
}

TEST(Hex32, EightLowerCaseDigits) {
  EXPECT_EQ(hex32(0x80070005u), "80070005");
  EXPECT_EQ(hex32(0x1u), "00000001");
  EXPECT_EQ(hex32(0xABCDEF12u), "abcdef12");
}

}  // namespace
}  // namespace larkon
