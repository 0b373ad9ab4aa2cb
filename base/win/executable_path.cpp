/*
 * Asks Windows for the running executable's path and splits it at the last separator into folder
 * and file name.
 */
#include "base/win/executable_path.h"

#include <windows.h>

namespace larkon {

std::wstring executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A length equal to the buffer size means the path was cut off.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // truncated
  }
}

std::wstring executableFolder() {
  const std::wstring path = executablePath();
  return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring executableFileName() {
  const std::wstring path = executablePath();
  return path.substr(path.find_last_of(L"\\/") + 1);
}

}  // namespace larkon
