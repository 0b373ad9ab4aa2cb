#include "base/win/system_error_text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/wide.h"

namespace larkon {
namespace {

// The wording differs between Windows and Wine, so the expectation comes from the system itself.
std::string systemMessage(DWORD code) {
  wchar_t buffer[512];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                      buffer, 512, nullptr);
  return narrow(std::wstring_view(buffer, length));
}

TEST(SystemErrorText, TheSystemsMessageWithoutItsLineBreak) {
  for (const DWORD code : {DWORD{2}, DWORD{5}, DWORD{126}, DWORD{127}, DWORD{0x80070005}}) {
    SCOPED_TRACE(code);
    const std::string raw = systemMessage(code);
    ASSERT_GE(raw.size(), 2u);
    ASSERT_EQ(raw.substr(raw.size() - 2), "\r\n");
    EXPECT_EQ(systemErrorText(code), raw.substr(0, raw.size() - 2));
  }
}

TEST(SystemErrorText, NoMessageGivesTheCodeInDecimal) {
  EXPECT_EQ(systemErrorText(0xDEAD), "winapi error #57005");
  EXPECT_EQ(systemErrorText(0xFFFFFFF0u), "winapi error #4294967280");
}

}  // namespace
}  // namespace larkon
