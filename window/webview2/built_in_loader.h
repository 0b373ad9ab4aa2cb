#pragma once
// The loader built into the program, used when no WebView2Loader.dll is found: our own
// CreateCoreWebView2EnvironmentWithOptions, which finds an installed WebView2 runtime as
// Microsoft's loader does (window/evergreen_search.h) and calls the runtime's own entry point.
#include "window/webview2/evergreen_search.h"
#include "window/webview2/loader.h"

namespace larkon {

// Set up at most once per process. The set-up cannot fail: the entry point is always there, and
// a machine without a runtime shows up when it is called (0x80070002, handler not called).
const LoaderLookup& builtInLoader();

// The running machine as the search sees it: process environment, registry, files, this
// executable's folder and file name, and whether the process runs elevated.
EvergreenSystem liveEvergreenSystem();

// The built-in loader's entry point with the runtime chosen on the given machine; builtInLoader()
// calls it with liveEvergreenSystem(). Tests give it the live machine as elevated and as not.
HRESULT createEnvironmentOn(const EvergreenSystem& machine, PCWSTR browserExecutableFolder,
                            PCWSTR userDataFolder,
                            webview2::ICoreWebView2EnvironmentOptions* environmentOptions,
                            webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace larkon
