// The stand-in's entry points: the runtime's own (EmbeddedBrowserWebView.dll of an Evergreen
// runtime, which the program's built-in loader calls) and the loader's (as WebView2Loader.dll
// beside the program), with the loader's version functions. Both entry points start an
// environment whose engine is a Chromium on this machine.
#include <wrl/client.h>

#include <string>

#include "base/wide.h"
#include "base/win/unique_handle.h"
#include "standin/dll_module.h"
#include "standin/environment.h"
#include "standin/runtime_version.h"
#include "standin/strings.h"
#include "window/webview2/evergreen_search.h"

using larkon::webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using larkon::webview2::ICoreWebView2EnvironmentOptions;

namespace {

// The browser arguments of the caller's environment options, read as the runtime reads them, the
// object given as its IUnknown; empty for none.
std::string optionsArguments(IUnknown* options) {
  Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> typed;
  if (!options || FAILED(options->QueryInterface(ICoreWebView2EnvironmentOptions::iid,
                                                 reinterpret_cast<void**>(typed.GetAddressOf())))) {
    return {};
  }
  larkon::UniqueCoTaskMemString text;
  if (FAILED(typed->get_AdditionalBrowserArguments(text.receive())) || !text.get()) return {};
  return larkon::narrow(text.get());
}

// As a runtime, the stand-in is the version its folder names.
standin::RuntimeIdentity thisRuntime(int runtimeType) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(standin::dllModule(), path, MAX_PATH);
  return {standin::runtimeVersionOfClientDll({path, length}).value_or(L""), runtimeType == larkon::installedRuntime};
}

// As the loader, it stands for the runtime Microsoft's loader would start.
standin::RuntimeIdentity runtimeTheLoaderFinds(PCWSTR browserExecutableFolder) {
  const standin::AvailableRuntime found =
      standin::availableRuntime(browserExecutableFolder ? browserExecutableFolder : L"");
  return {found.version, found.installed};
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return standin::createEnvironment(userDataFolder, optionsArguments(options), thisRuntime(runtimeType), handler);
}

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return standin::createEnvironment(userDataFolder, optionsArguments(options),
                                    runtimeTheLoaderFinds(browserExecutableFolder), handler);
}

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return standin::createEnvironment(nullptr, {}, runtimeTheLoaderFinds(nullptr), handler);
}

// The version of the runtime that environment creation would start now, found as the program's
// built-in loader finds it; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) and null when there is none.
extern "C" HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder,
                                                                               LPWSTR* versionInfo) {
  if (!versionInfo) return E_POINTER;
  *versionInfo = nullptr;
  const standin::AvailableRuntime found =
      standin::availableRuntime(browserExecutableFolder ? browserExecutableFolder : L"");
  if (FAILED(found.status)) return found.status;
  *versionInfo = standin::coTaskMemCopy(found.version);
  return *versionInfo ? S_OK : E_OUTOFMEMORY;
}

// -1, 0 or 1; E_INVALIDARG for a null argument or a text that is no version.
extern "C" HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR version1, PCWSTR version2, int* result) {
  if (!version1 || !version2 || !result) return E_INVALIDARG;
  const std::optional<int> order = standin::compareVersions(version1, version2);
  if (!order) return E_INVALIDARG;
  *result = *order;
  return S_OK;
}
