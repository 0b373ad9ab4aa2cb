#pragma once
// A stand-in for a WebView2 runtime's EBWebView\x64\EmbeddedBrowserWebView.dll: its internal
// entry point records the arguments of each call and returns fakeRuntimeStatus. Built twice:
// fake_embedded_browser.dll, and fake_embedded_browser_without_entry.dll, which lacks the entry
// point.
#include <windows.h>

namespace larkon {

// A success code with the customer bit set, which no real code path could produce by accident.
inline constexpr HRESULT fakeRuntimeStatus = 0x20004C48;

struct FakeRuntimeCalls {
  int count;  // calls of the internal entry point
  // Arguments of the last call.
  bool checkRunningInstance;
  int runtimeType;
  bool userDataFolderGiven;      // false for a null pointer
  wchar_t userDataFolder[1024];  // a copy of the text, truncated
  const void* environmentOptions;
  const void* handler;
};

// Exported by both DLLs, undecorated.
using FakeRuntimeCallsFunction = const FakeRuntimeCalls*(__cdecl*)();
inline constexpr char fakeRuntimeCallsName[] = "fakeRuntimeCalls";

}  // namespace larkon
