/*
 * Asks Windows for a code's message in US English, then again with language 0 if that gave
 * nothing, and falls back to the number when both fail. The text stays wide until its line break
 * is trimmed.
 */
#include "base/win/system_error_text.h"

#include <windows.h>

#include "base/wide.h"
#include "base/win/unique_handle.h"

namespace larkon {

namespace {

using UniqueLocalMemory = UniqueResource<HLOCAL, &LocalFree>;

// The message in full, however long: Windows allocates the buffer.
std::wstring formatSystemMessage(DWORD code, DWORD language) {
  LPWSTR text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, language, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  // Takes over the buffer before the text is copied, so LocalFree runs after the returned string
  // is built; a null buffer is skipped.
  const UniqueLocalMemory owner(text);
  return length == 0 || !text ? std::wstring() : std::wstring(text, length);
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
