#include "standin/strings.h"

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

// A path converted by one of them, its result freed.
template <class Result, class Function, class Char>
std::optional<Result> wineConverted(Function convert, const Char* path) {
  if (!convert) return std::nullopt;
  auto* converted = convert(path);
  if (!converted) return std::nullopt;
  Result result(converted);
  HeapFree(GetProcessHeap(), 0, converted);
  return result;
}

}  // namespace

std::optional<std::string> unixPath(const std::wstring& windowsPath) {
  static const auto convert = wineFunction<UnixFileName>("wine_get_unix_file_name");
  return wineConverted<std::string>(convert, windowsPath.c_str());
}

std::optional<std::wstring> windowsPath(const std::string& unixPath) {
  static const auto convert = wineFunction<DosFileName>("wine_get_dos_file_name");
  return wineConverted<std::wstring>(convert, unixPath.c_str());
}

}  // namespace standin
