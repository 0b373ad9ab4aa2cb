// The stand-in's entry points: the runtime's own (EmbeddedBrowserWebView.dll of an Evergreen
// runtime, which the program's built-in loader calls) and the loader's (as WebView2Loader.dll
// beside the program). Both start an environment whose engine is a Chromium on this machine.
#include "standin/environment.h"

using larkon::webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using larkon::webview2::ICoreWebView2EnvironmentOptions;

extern "C" HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int, PCWSTR userDataFolder, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return standin::createEnvironment(userDataFolder, handler);
}

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return standin::createEnvironment(userDataFolder, handler);
}

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return standin::createEnvironment(nullptr, handler);
}
