// The double's exports: the loader's entry point and the installed runtime's internal one, which
// both start the same flow, and DllMain's report at process exit.
#include <windows.h>

#include <optional>
#include <string>

#include "double/double_state.h"
#include "double/environment_options.h"
#include "double/event_queue.h"
#include "double/interfaces.h"

namespace webview2_double {
namespace {

std::optional<std::wstring> environmentVariable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
}

// Which of the three cache folders exist below the user-data folder right now.
std::string cachesText(PCWSTR userDataFolder) {
  if (!userDataFolder) return "no-folder";
  std::wstring base = userDataFolder;
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
  base += L"EBWebView\\Default\\";
  std::string present;
  for (const wchar_t* name : {L"Cache", L"Code Cache", L"Service Worker"}) {
    if (GetFileAttributesW((base + name).c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    if (!present.empty()) present += ',';
    present += jsonQuoted(name);
  }
  if (present.empty()) return "absent";
  present.insert(0, "present:");
  return present;
}

// Whether the user-data folder exists right now: "true" or "false" (also for none).
std::string_view folderExists(PCWSTR userDataFolder) {
  if (!userDataFolder) return "false";
  const DWORD attributes = GetFileAttributesW(userDataFolder);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "true" : "false";
}

// How many files lie anywhere below the user-data folder's Purge right now: "absent" without one,
// else "files:<n>".
std::string purgeText(PCWSTR userDataFolder) {
  if (!userDataFolder) return "absent";
  std::wstring purge = userDataFolder;
  if (!purge.empty() && purge.back() != L'\\' && purge.back() != L'/') purge += L'\\';
  purge += L"Purge";
  const DWORD attributes = GetFileAttributesW(purge.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return "absent";
  }
  std::size_t files = 0;
  std::vector<std::wstring> folders{purge};
  while (!folders.empty()) {
    const std::wstring folder = std::move(folders.back());
    folders.pop_back();
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        folders.push_back(folder + L"\\" + found.cFileName);
      } else {
        ++files;
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return "files:" + std::to_string(files);
}

// Posts WM_CLOSE to the calling thread's visible top-level windows (the program's window), so that
// the environment's completion, posted after it, arrives once the window is gone.
void closeCallersWindows() {
  int closed = 0;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM count) {
        if (IsWindowVisible(window) && PostMessageW(window, WM_CLOSE, 0, 0)) ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&closed));
  log("close-before-environment windows=" + std::to_string(closed));
}

// Once per process, on the first entry call: that thread is the UI thread from then on.
void initialiseOnce() {
  DoubleState& runtime = state();
  if (runtime.initialised) return;
  runtime.initialised = true;
  runtime.uiThread = GetCurrentThreadId();
  runtime.log.open(environmentVariable(L"LARKON_DOUBLE_LOG").value_or(L""));
  const std::optional<std::wstring> scenarioPath = environmentVariable(L"LARKON_DOUBLE_SCENARIO");
  if (scenarioPath && !scenarioPath->empty()) {
    ParsedScenario parsed = loadScenarioFile(*scenarioPath);
    if (parsed.scenario) {
      runtime.scenario = std::move(*parsed.scenario);
    } else {
      runtime.scenarioError = parsed.error;
    }
  }
  registerFreeSpy();
}

HRESULT createEnvironment(PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* options,
                          IUnknown* handler) {
  const CallScope scope("entry");
  DoubleState& runtime = state();
  // Counting what lies in Purge takes long with a large cache moved there: only for the log.
  if (runtime.log.active()) {
    const std::optional<std::wstring> browserArguments =
        environmentVariable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
    log("entry browserExecutableFolder=" + jsonQuotedOrNull(browserExecutableFolder) +
        " userDataFolder=" + jsonQuotedOrNull(userDataFolder) +
        " userDataFolderExists=" + std::string(folderExists(userDataFolder)) +
        " environmentOptions=" + std::string(presence(options)) +
        " handler=" + std::string(handlerVerdict(handler, kEnvironmentCompletedHandler)) +
        " WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=" +
        jsonQuotedOrNull(browserArguments ? browserArguments->c_str() : nullptr) +
        " caches=" + cachesText(userDataFolder) + " purge=" + purgeText(userDataFolder));
    if (options) log(readEnvironmentOptions(options));
  }
  if (!runtime.scenarioError.empty()) {
    log("SCENARIO-ERROR " + runtime.scenarioError);
    return E_UNEXPECTED;
  }
  const uint32_t start = ++runtime.starts;
  const HRESULT entryStatus = statusFor(runtime.scenario.entryStatusAt, runtime.scenario.entryStatus, start);
  if (entryStatus != S_OK) return entryStatus;
  if (!handler) return E_INVALIDARG;
  if (!ensureQueueWindow()) {
    log("SCENARIO-ERROR the double could not create its message window");
    return E_UNEXPECTED;
  }
  if (runtime.scenario.closeBeforeEnvironment) closeCallersWindows();
  if (runtime.scenario.withholdEnvironmentAt.contains(start)) return S_OK;
  runtime.pendingEnvironmentHandlers.emplace_back(start, handler);
  post(kDeliverEnvironment);
  return S_OK;
}

// The loader's version function: the version set last by a new-browser-version event, else the
// double's own.
HRESULT availableVersion(PCWSTR browserExecutableFolder, LPWSTR* versionInfo) {
  const CallScope scope("GetAvailableCoreWebView2BrowserVersionString");
  log(scope.method() + " browserExecutableFolder=" + jsonQuotedOrNull(browserExecutableFolder));
  if (!scope.outPointerValid(versionInfo)) return E_POINTER;
  *versionInfo = handOut(state().availableVersion, scope.method());
  return *versionInfo ? S_OK : E_OUTOFMEMORY;
}

}  // namespace
}  // namespace webview2_double


extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* environmentOptions,
    IUnknown* environmentCreatedHandler) {
  webview2_double::initialiseOnce();
  return webview2_double::createEnvironment(browserExecutableFolder, userDataFolder,
                                            environmentOptions, environmentCreatedHandler);
}

// As an installed runtime's EmbeddedBrowserWebView.dll offers it to Microsoft's loader.
extern "C" HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    IUnknown* handler) {
  using namespace webview2_double;
  initialiseOnce();
  {
    const CallScope scope("internal");
    log(std::string("internal checkRunningInstance=") + (checkRunningInstance ? "true" : "false") +
        " runtimeType=" + std::to_string(runtimeType) +
        " userDataFolder=" + jsonQuotedOrNull(userDataFolder) +
        " environmentOptions=" + std::string(presence(environmentOptions)) +
        " handler=" + std::string(handlerVerdict(handler, kEnvironmentCompletedHandler)));
  }
  return createEnvironment(nullptr, userDataFolder, environmentOptions, handler);
}

extern "C" HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder,
                                                                              LPWSTR* versionInfo) {
  webview2_double::initialiseOnce();
  return webview2_double::availableVersion(browserExecutableFolder, versionInfo);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // reserved != null: the process is ending (not a FreeLibrary, which the pinned DLL never gets).
  if (reason == DLL_PROCESS_DETACH && reserved) {
    webview2_double::reportReferencesAtExit();
    webview2_double::reportLeaksAtExit();
  }
  return TRUE;
}
