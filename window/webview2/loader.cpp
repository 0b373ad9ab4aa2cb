/*
 * Looks up the loader's functions in two places: findEnvironmentEntryPoint takes the DLL's result
 * when that has an entry point, otherwise the built-in one, and joins both error texts only when
 * neither has.
 */
#include "window/webview2/loader.h"

#include <windows.h>

#include "base/win/system_error_text.h"
#include "base/win/unique_handle.h"
#include "window/webview2/built_in_loader.h"

namespace larkon {

namespace {

constexpr char entryPointName[] = "CreateCoreWebView2EnvironmentWithOptions";
constexpr char versionFunctionName[] = "GetAvailableCoreWebView2BrowserVersionString";

// The entry point from WebView2Loader.dll on disk, or the error text of the step that failed.
LoaderLookup loadFromDisk() {
  UniqueModule module(LoadLibraryExW(L"WebView2Loader", nullptr,
                                     LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!module) return {nullptr, systemErrorText(GetLastError())};
  const FARPROC procedure = GetProcAddress(module.get(), entryPointName);
  if (!procedure) {
    // Read first, because building the message may allocate and overwrite the thread's last error.
    const DWORD error = GetLastError();
    return {nullptr, std::string("Failed to find ") + entryPointName + " procedure in WebView2Loader: " +
                         systemErrorText(error)};
  }
  // May be null without failing the lookup: the entry point alone decides, so callers must check
  // versionFunction before using it.
  const FARPROC versionFunction = GetProcAddress(module.get(), versionFunctionName);
  // The library stays loaded for the life of the process.
  static_cast<void>(module.release());
  return {reinterpret_cast<webview2::CreateEnvironmentFunction>(reinterpret_cast<void*>(procedure)), {},
          reinterpret_cast<webview2::BrowserVersionFunction>(reinterpret_cast<void*>(versionFunction))};
}

}  // namespace

LoaderLookup findEnvironmentEntryPoint() {
  const LoaderLookup fromDisk = loadFromDisk();
  // A DLL that loads but lacks the entry point also falls through to the built-in loader, not just
  // a missing one.
  if (fromDisk.entryPoint) return fromDisk;
  const LoaderLookup& builtIn = builtInLoader();
  if (builtIn.entryPoint) return builtIn;
  return {nullptr, "Unable to load WebView2Loader.dll from disk: " + fromDisk.error +
                       " -- or from memory: " + builtIn.error};
}

}  // namespace larkon
