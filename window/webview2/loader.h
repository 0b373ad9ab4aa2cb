#pragma once
// Finding WebView2's entry point CreateCoreWebView2EnvironmentWithOptions.
#include <string>

#include "window/webview2/webview2.h"

namespace larkon {

struct LoaderLookup {
  webview2::CreateEnvironmentFunction entryPoint = nullptr;  // null when the lookup failed
  std::string error;                                         // why, when it failed
  // The loader's version function; null where the loader has none (an old WebView2Loader.dll).
  webview2::BrowserVersionFunction versionFunction = nullptr;
};

// Microsoft's WebView2Loader.dll from the executable's own folder (or System32) and, when there
// is none, the built-in loader. The current directory and PATH are never searched, so a DLL
// planted in the working folder cannot run.
LoaderLookup findEnvironmentEntryPoint();

}  // namespace larkon
