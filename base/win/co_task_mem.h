#pragma once
// A string handed out through a COM out-parameter: the caller frees it with CoTaskMemFree
// (UniqueCoTaskMemString in unique_handle.h is the receiving side).
//
//   *value = coTaskMemCopy(L"--disable-quic");   // null when out of memory
#include <cstring>
#include <string_view>

#include <windows.h>
#include <objbase.h>

namespace larkon {

// A NUL-terminated copy of the text, allocated with CoTaskMemAlloc; null when out of memory.
inline LPWSTR coTaskMemCopy(std::wstring_view text) {
  auto* const copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
  copy[text.size()] = L'\0';
  return copy;
}

}  // namespace larkon
