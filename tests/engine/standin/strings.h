#pragma once
// Strings across the stand-in's borders: WebView2 out-parameters (allocated with CoTaskMemAlloc,
// freed by the caller) and paths between Windows and Linux (Wine's own conversions).
//
//   *uri = coTaskMemCopy(source_);                         // S_OK, or E_OUTOFMEMORY when null
//   std::optional<std::string> unix = unixPath(L"C:\\users\\root\\AppData");
#include <windows.h>

#include <optional>
#include <string>

#include "base/win/co_task_mem.h"

namespace standin {

// A copy for the caller to free with CoTaskMemFree; null when out of memory (the program's own).
using larkon::coTaskMemCopy;

// The Linux path of a Windows path (its last part need not exist), or nullopt when not under Wine.
std::optional<std::string> unixPath(const std::wstring& windowsPath);
// The Windows path of a Linux path, or nullopt when not under Wine.
std::optional<std::wstring> windowsPath(const std::string& unixPath);

}  // namespace standin
