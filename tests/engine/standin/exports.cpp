// The stand-in's entry points: the runtime's own (EmbeddedBrowserWebView.dll of an Evergreen
// runtime, which the program's built-in loader calls) and the loader's (as WebView2Loader.dll
// beside the program). Both start an environment whose engine is a Chromium on this machine.
#include <wrl/client.h>

#include <string>

#include "base/wide.h"
#include "base/win/unique_handle.h"
#include "standin/environment.h"

using larkon::webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using larkon::webview2::ICoreWebView2EnvironmentOptions;

// The browser arguments of the caller's environment options, read as the runtime reads them, the
// object given as its IUnknown; empty for none.
static std::string optionsArguments(IUnknown* options) {
  Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> typed;
  if (!options || FAILED(options->QueryInterface(ICoreWebView2EnvironmentOptions::iid,
                                                 reinterpret_cast<void**>(typed.GetAddressOf())))) {
    return {};
  }
  larkon::UniqueCoTaskMemString text;
  if (FAILED(typed->get_AdditionalBrowserArguments(text.receive())) || !text.get()) return {};
  return larkon::narrow(text.get());
}

extern "C" HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int, PCWSTR userDataFolder, IUnknown* options, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return standin::createEnvironment(userDataFolder, optionsArguments(options), handler);
}

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return standin::createEnvironment(userDataFolder, optionsArguments(options), handler);
}

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return standin::createEnvironment(nullptr, {}, handler);
}
