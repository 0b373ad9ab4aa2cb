#pragma once
// The versions of WebView2 runtimes, as the loader's version functions give and compare them, and
// the runtime the program's built-in loader would start now (window/webview2/evergreen_search.h:
// the overrides, then the installed channels, read afresh).
//
//   runtimeVersionOfClientDll(L"C:\\EngineStandIn\\157.0.0.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
//                                                      // L"157.0.0.0"
//   compareVersions(L"157.0.0.0", L"156.0.0.0 beta");  // 1 (a channel's name is left out)
//   AvailableRuntime now = availableRuntime(L"");      // the installed runtime, or its status
#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

using Version = std::array<std::uint32_t, 4>;

// "a.b.c.d", each a decimal number, maybe followed by a blank and a channel's name; nullopt for
// anything else.
std::optional<Version> parseVersion(std::wstring_view text);

// -1, 0 or 1 as the first is lower, the same or higher; nullopt when either is no version.
std::optional<int> compareVersions(std::wstring_view first, std::wstring_view second);

// An Evergreen runtime's version is the name of its version folder, two above its client DLL.
std::optional<std::wstring> runtimeVersionOfClientDll(std::wstring_view clientDll);

struct AvailableRuntime {
  HRESULT status = S_OK;   // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is none
  std::wstring version;    // with S_OK
  bool installed = false;  // an installed (Evergreen) runtime, not a fixed-version folder
};

// The runtime that environment creation with this browser executable folder (empty: none) would
// start now.
AvailableRuntime availableRuntime(std::wstring_view browserExecutableFolder);

}  // namespace standin
