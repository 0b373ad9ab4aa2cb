#include "standin/strings.h"

#include <objbase.h>

#include <cwchar>

namespace standin {

namespace {

// kernel32 exports of Wine (not declared in any header): the results are allocated on the
// process heap.
using UnixFileName = char*(CDECL*)(LPCWSTR);
using DosFileName = WCHAR*(CDECL*)(LPCSTR);

template <class Function>
Function wineFunction(const char* name) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

}  // namespace

LPWSTR coTaskMemCopy(std::wstring_view text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  std::wmemcpy(copy, text.data(), text.size());
  copy[text.size()] = L'\0';
  return copy;
}

std::optional<std::string> unixPath(const std::wstring& windowsPath) {
  static const auto convert = wineFunction<UnixFileName>("wine_get_unix_file_name");
  if (!convert) return std::nullopt;
  char* converted = convert(windowsPath.c_str());
  if (!converted) return std::nullopt;
  std::string result(converted);
  HeapFree(GetProcessHeap(), 0, converted);
  return result;
}

std::optional<std::wstring> windowsPath(const std::string& unixPath) {
  static const auto convert = wineFunction<DosFileName>("wine_get_dos_file_name");
  if (!convert) return std::nullopt;
  WCHAR* converted = convert(unixPath.c_str());
  if (!converted) return std::nullopt;
  std::wstring result(converted);
  HeapFree(GetProcessHeap(), 0, converted);
  return result;
}

}  // namespace standin
