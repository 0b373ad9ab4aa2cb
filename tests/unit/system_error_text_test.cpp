#include "base/win/system_error_text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/wide.h"
#include "base/win/unique_handle.h"

namespace larkon {
namespace {

// The wording differs between Windows and Wine, so the expectation comes from the system itself,
// in full however long it is; empty when the system has no English message for the code.
std::string systemMessage(DWORD code) {
  LPWSTR text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<LPWSTR>(&text), 0,
      nullptr);
  const UniqueResource<HLOCAL, &LocalFree> owner(text);
  return length == 0 ? std::string() : narrow(std::wstring_view(text, length));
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

// No message is cut short, whatever its length (Windows has some of more than 511 UTF-16 units;
// Wine 8's longest is 53).
TEST(SystemErrorText, EveryMessageOfTheSystemInFull) {
  for (DWORD code = 0; code < 16384; ++code) {
    std::string raw = systemMessage(code);
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.pop_back();
    if (raw.empty()) continue;  // no English message: covered by the other tests
    ASSERT_EQ(systemErrorText(code), raw) << "code " << code;
  }
}

TEST(SystemErrorText, NoMessageGivesTheCodeInDecimal) {
  EXPECT_EQ(systemErrorText(0xDEAD), "winapi error #57005");
  EXPECT_EQ(systemErrorText(0xFFFFFFF0u), "winapi error #4294967280");
}

}  // namespace
}  // namespace larkon
