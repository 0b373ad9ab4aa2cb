#include "window/webview2/built_in_loader.h"

#include <windows.h>

#include <cwchar>

#include "base/wide.h"
#include "base/win/co_task_mem.h"
#include "base/win/elevation.h"
#include "base/win/environment.h"
#include "base/win/executable_path.h"
#include "base/win/file_system.h"
#include "base/win/unique_handle.h"

namespace larkon {

namespace {

// The runtime's own entry point in EmbeddedBrowserWebView.dll. It creates the environment from
// that runtime only; finding the runtime and the overrides are the loader's part.
using CreateInternalFunction = HRESULT(STDAPICALLTYPE*)(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

constexpr char internalEntryPointName[] = "CreateWebViewEnvironmentWithOptionsInternal";

// A failure must never read as S_OK, even when the failing call left no error code.
HRESULT resultFromLastError() {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// The version function: the installed runtime that createEnvironmentWithOptions would start now.
// A fixed-version runtime (a folder passed or forced by an override) has its version only in its
// DLL's version resource, which this loader does not read: no newer version is ever announced for
// one either.
HRESULT STDAPICALLTYPE availableBrowserVersion(PCWSTR browserExecutableFolder, LPWSTR* versionInfo) {
  if (!versionInfo) return E_POINTER;
  *versionInfo = nullptr;
  const RuntimeChoice choice = chooseRuntime(narrow(browserExecutableFolder), liveEvergreenSystem());
  if (choice.status != 0) return static_cast<HRESULT>(choice.status);
  if (choice.runtimeType != installedRuntime) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  *versionInfo = coTaskMemCopy(wide(choice.version));
  return *versionInfo ? S_OK : E_OUTOFMEMORY;
}

std::optional<std::string> registryText(RegistryHive hive, RegistryView view, const std::string& keyName,
                                        const std::string& valueName) {
  const HKEY root = hive == RegistryHive::localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const REGSAM viewFlag = view == RegistryView::wow64_32 ? KEY_WOW64_32KEY : 0;
  UniqueKey key;
  if (RegOpenKeyExW(root, wide(keyName).c_str(), 0, KEY_QUERY_VALUE | viewFlag, key.receive()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring name = wide(valueName);
  DWORD number = 0;
  DWORD size = sizeof number;
  if (RegGetValueW(key.get(), nullptr, name.c_str(), RRF_RT_REG_DWORD, nullptr, &number, &size) == ERROR_SUCCESS) {
    return std::to_string(number);
  }
  // A string (REG_EXPAND_SZ expanded); its size may change between the two calls.
  for (;;) {
    size = 0;
    if (RegGetValueW(key.get(), nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    const LSTATUS status = RegGetValueW(key.get(), nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return std::nullopt;
    text.resize(wcsnlen(text.c_str(), text.size()));
    return narrow(text);
  }
}

HRESULT STDAPICALLTYPE createEnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, webview2::ICoreWebView2EnvironmentOptions* environmentOptions,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return createEnvironmentOn(liveEvergreenSystem(), browserExecutableFolder, userDataFolder,
                             environmentOptions, handler);
}

}  // namespace

HRESULT createEnvironmentOn(const EvergreenSystem& machine, PCWSTR browserExecutableFolder,
                            PCWSTR userDataFolder,
                            webview2::ICoreWebView2EnvironmentOptions* environmentOptions,
                            webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  const RuntimeChoice choice = chooseRuntime(narrow(browserExecutableFolder), machine);
  if (choice.status != 0) return static_cast<HRESULT>(choice.status);

  // By its full path, with its own folder first for the DLLs it needs. It stays loaded for the
  // life of the process, as the environment it creates lives on in it.
  UniqueModule runtime(LoadLibraryExW(wide(choice.clientDll).c_str(), nullptr,
                                      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  if (!runtime) return resultFromLastError();
  const FARPROC procedure = GetProcAddress(runtime.get(), internalEntryPointName);
  if (!procedure) return resultFromLastError();  // not a runtime we can use: nothing of it is kept
  static_cast<void>(runtime.release());
  const auto createInternal = reinterpret_cast<CreateInternalFunction>(reinterpret_cast<void*>(procedure));

  const std::wstring overriddenUserDataFolder = choice.userDataFolder ? wide(*choice.userDataFolder) : std::wstring();
  // The caller's options go to the runtime unchanged, as its IUnknown: the runtime reads the
  // browser arguments there, the only ones it takes from an elevated host besides the machine's
  // policy. No retry on a failure that the runtime reports later through the handler: the caller
  // sees it as Microsoft's loader would without one.
  return createInternal(true, choice.runtimeType,
                        choice.userDataFolder ? overriddenUserDataFolder.c_str() : userDataFolder,
                        environmentOptions, handler);
}

EvergreenSystem liveEvergreenSystem() {
  return {&environmentVariable, &registryText, &isFile, narrow(executableFolder()), narrow(executableFileName()),
          runsElevated()};
}

const LoaderLookup& builtInLoader() {
  static const LoaderLookup lookup{&createEnvironmentWithOptions, {}, &availableBrowserVersion};
  return lookup;
}

}  // namespace larkon
