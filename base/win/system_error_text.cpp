#include "base/win/system_error_text.h"

#include <windows.h>

#include "base/wide.h"

namespace larkon {

namespace {

std::wstring formatSystemMessage(DWORD code, DWORD language) {
  wchar_t buffer[512];
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                     language, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  return std::wstring(buffer, length);
}

}  // namespace

std::string systemErrorText(std::uint32_t code) {
  std::wstring text = formatSystemMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = formatSystemMessage(code, 0);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  if (text.empty()) return "winapi error #" + std::to_string(code);
  return narrow(text);
}

}  // namespace larkon
