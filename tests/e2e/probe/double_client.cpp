// A stand-in for the program that drives the test-double runtime through the browser-pane flow
// (environment, controller, the five handlers, bridge script, settings, bounds, navigation, echo of
// page messages, permission answers, with the program's environment options and its user-data
// folder made before the runtime is asked), so the double can be validated before the program exists.
// Its slot numbers are its own constants from docs/webview2-abi.md, independent of the double's tables.
//
// Arguments:
//   --user-data <folder>   the user-data folder to pass (default: none)
//   --internal             call CreateWebViewEnvironmentWithOptionsInternal instead of the loader
//   entry
//   --leak                 never CoTaskMemFree the strings the double hands out
//   --bad-iid              handlers and the environment options answer every IID in QueryInterface
//   --bad-options          the environment options hand out their browser arguments from static
//                          memory and fail get_Language with E_NOTIMPL
//   --wrong-thread         make one controller call from a second thread
//   --unexpected           call slots the program must never call
//   --misuse               once navigating, call the settings after releasing them, and the
//                          controller after closing it
// Standard error gets the program's failure lines, "SYNCHRONOUS <what>" when a completion or event
// arrives inside the call that asked for it, and "last-error <n> after <method>".
// Every page message queues a WM_APP; its handling calls ExecuteScript("reply(<n>)").
#include <windows.h>

#include <eventtoken.h>
#include <objbase.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "base/win/co_task_mem.h"

namespace {

// Slots (docs/webview2-abi.md).
constexpr size_t kEnvironmentCreateController = 3;
constexpr size_t kEnvironmentAddNewBrowserVersionAvailable = 6;
constexpr size_t kControllerPutBounds = 6;
constexpr size_t kControllerMoveFocus = 12;
constexpr size_t kControllerAddAcceleratorKeyPressed = 19;
constexpr size_t kControllerNotifyParentWindowPositionChanged = 23;
constexpr size_t kControllerGetIsVisible = 3;
constexpr size_t kControllerClose = 24;
constexpr size_t kControllerGetCoreWebView2 = 25;
constexpr size_t kWebViewGetSettings = 3;
constexpr size_t kWebViewNavigate = 5;
constexpr size_t kWebViewAddNavigationCompleted = 15;
constexpr size_t kWebViewAddPermissionRequested = 23;
constexpr size_t kWebViewAddProcessFailed = 25;
constexpr size_t kWebViewAddScriptToExecuteOnDocumentCreated = 27;
constexpr size_t kWebViewExecuteScript = 29;
constexpr size_t kWebViewPostWebMessageAsString = 33;
constexpr size_t kWebViewAddWebMessageReceived = 34;
constexpr size_t kWebViewAddWebResourceRequested = 55;
constexpr size_t kWebViewRemoveWindowCloseRequested = 60;
constexpr size_t kSettingsPutAreDevToolsEnabled = 12;
constexpr size_t kSettingsPutAreDefaultContextMenusEnabled = 14;
constexpr size_t kSettingsPutIsBuiltInErrorPageEnabled = 20;
constexpr size_t kWebMessageGetSource = 3;
constexpr size_t kWebMessageTryGetWebMessageAsString = 5;
constexpr size_t kPermissionGetUri = 3;
constexpr size_t kPermissionGetPermissionKind = 4;
constexpr size_t kPermissionPutState = 7;
constexpr size_t kPermissionGetDeferral = 8;

constexpr IID kEnvironmentCompletedIid{
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
constexpr IID kControllerCompletedIid{
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
constexpr IID kWebMessageReceivedIid{
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
constexpr IID kPermissionRequestedIid{
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
constexpr IID kWebResourceRequestedIid{
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
constexpr IID kNavigationCompletedIid{
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
constexpr IID kAcceleratorKeyPressedIid{
    0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
constexpr IID kProcessFailedIid{
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
constexpr IID kNewBrowserVersionAvailableIid{
    0xf9a2976e, 0xd34e, 0x44fc, {0xad, 0xee, 0x81, 0xb6, 0xb5, 0x7c, 0xa9, 0x14}};
constexpr IID kEnvironmentOptionsIid{
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

struct Options {
  const wchar_t* userData = nullptr;
  bool internal = false;
  bool leak = false;
  bool badIid = false;
  bool badOptions = false;
  bool wrongThread = false;
  bool unexpected = false;
  bool misuse = false;
};
Options options;

bool insideCall = false;  // true while a call that must not complete synchronously runs
// Set once the controller and the web view are there and the handlers are registered. The first
// message loop in wmain runs until then.
bool ready = false;
// Incremented before use, so the first page message is number 1 and leads to "reply(1)".
unsigned pageMessages = 0;
// These pointers are filled in by the completion handlers and used until the process ends; nothing
// here releases them.
void* environment = nullptr;
void* controller = nullptr;
void* webView = nullptr;
HWND mainWindow = nullptr;

void writeError(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

std::string hex8(HRESULT status) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(status));
  return text;
}

// Calls a COM method by its position: the object's first word points to its method table, and the
// object itself goes in as the first argument. The function signature is made from the argument
// types as passed, so callers cast to the exact parameter type. A bare nullptr, for example, would
// be deduced as nullptr_t, hence static_cast<IUnknown*>(nullptr). The method's status is returned,
// not checked.
template <typename Result = HRESULT, typename... Arguments>
Result callSlot(void* object, size_t slot, Arguments... arguments) {
  using Function = Result(STDMETHODCALLTYPE*)(void*, Arguments...);
  using Slot = void (*)();
  const Slot* const vtable = *static_cast<const Slot* const*>(object);
  return reinterpret_cast<Function>(vtable[slot])(object, arguments...);
}

// The IUnknown part of an object the client hands to the double: it answers its own IID and
// IUnknown (every IID with --bad-iid) and lives as long as the process.
class ClientObject : public IUnknown {
 public:
  explicit ClientObject(const IID& iid) : iid_(iid) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (options.badIid || iid == IID_IUnknown || iid == iid_) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

 private:
  IID iid_;
};

// The environment options the program passes, with the program's values; slots 3 to 10 in the
// order of docs/webview2-abi.md.
class EnvironmentOptions final : public ClientObject {
 public:
  EnvironmentOptions() : ClientObject(kEnvironmentOptionsIid) {}
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) {
    static wchar_t notAllocated[] = L"--disable-quic";
    if (options.badOptions) {
      *value = notAllocated;
      return S_OK;
    }
    return copy(notAllocated, value);
  }
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) {
    *value = nullptr;
    return options.badOptions ? E_NOTIMPL : S_OK;
  }
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) {
    return copy(L"95.0.1020.30", value);
  }
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
    *allow = FALSE;
    return S_OK;
  }
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) { return E_NOTIMPL; }

 private:
  static HRESULT copy(std::wstring_view text, LPWSTR* value) {
    *value = larkon::coTaskMemCopy(text);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
};
EnvironmentOptions environmentOptions;

// Called first in the completion handlers and in the message and permission handlers. It reports
// when one of them runs before the call marked by insideCall has returned.
void checkAsynchronous(const char* what) {
  if (insideCall) writeError(std::string("SYNCHRONOUS ") + what + "\n");
}

// A handler object: IUnknown plus Invoke in slot 3.
template <typename First>
class Handler final : public ClientObject {
 public:
  Handler(const IID& iid, std::function<HRESULT(First, void*)> invoke)
      : ClientObject(iid), invoke_(std::move(invoke)) {}
  virtual HRESULT STDMETHODCALLTYPE Invoke(First first, void* second) {
    return invoke_(first, second);
  }

 private:
  std::function<HRESULT(First, void*)> invoke_;
};

HRESULT settingsCall(void* settings, size_t slot, const char* method) {
  // Cleared first, so that a non-zero value afterwards comes from this call. The last error alone
  // decides the result; the status returned by the slot is not looked at. A last error of 5 would
  // print "last-error 5 after <method>" and give E_FAIL.
  SetLastError(0);
  callSlot(settings, slot, FALSE);
  const DWORD lastError = GetLastError();
  if (lastError != 0)
    writeError("last-error " + std::to_string(lastError) + " after " + method + "\n");
  return lastError == 0 ? S_OK : E_FAIL;
}

bool applySettings() {
  SetLastError(0);
  void* settings = nullptr;
  callSlot(webView, kWebViewGetSettings, &settings);
  if (GetLastError() != 0) {
    writeError("last-error " + std::to_string(GetLastError()) + " after get_Settings\n");
    return false;
  }
  if (options.unexpected) callSlot(settings, kSettingsPutIsBuiltInErrorPageEnabled, TRUE);
  // The && fixes the order, context menus before developer tools, which is also the order in
  // startUpLogLines. If the first call fails, the second is not made.
  return SUCCEEDED(settingsCall(settings, kSettingsPutAreDefaultContextMenusEnabled,
                                "put_AreDefaultContextMenusEnabled")) &&
         SUCCEEDED(
             settingsCall(settings, kSettingsPutAreDevToolsEnabled, "put_AreDevToolsEnabled"));
}

HRESULT onWebMessage(void* sender, void* args) {
  checkAsynchronous("WebMessageReceived");
  wchar_t* text = nullptr;
  callSlot(args, kWebMessageTryGetWebMessageAsString, &text);
  wchar_t* source = nullptr;
  callSlot(args, kWebMessageGetSource, &source);
  // Without a window the message goes to this thread's own queue, so ExecuteScript runs later from
  // the main loop and not inside this event handler.
  PostMessageW(nullptr, WM_APP, ++pageMessages, 0);  // a thread message, like the program's tasks
  callSlot(sender, kWebViewPostWebMessageAsString, static_cast<const wchar_t*>(text));
  // Both strings belong to the caller and are freed with CoTaskMemFree, but only after the text
  // has been posted back to the page.
  if (!options.leak) {
    CoTaskMemFree(text);
    CoTaskMemFree(source);
  }
  return S_OK;
}

HRESULT onPermission(void*, void* args) {
  checkAsynchronous("PermissionRequested");
  // Starts at 0, so a call that leaves it unwritten leads to state 0 below.
  int32_t kind = 0;
  callSlot(args, kPermissionGetPermissionKind, &kind);
  wchar_t* uri = nullptr;
  callSlot(args, kPermissionGetUri, &uri);
  if (!options.leak) CoTaskMemFree(uri);
  if (options.unexpected) {
    void* deferral = nullptr;
    callSlot(args, kPermissionGetDeferral, &deferral);
  }
  callSlot(args, kPermissionPutState, kind == 6 ? 1 : 0);
  return S_OK;
}

// For events that only need a registered handler: it reports success and does nothing else.
HRESULT ignoreEvent(void*, void*) { return S_OK; }

Handler<void*> webMessageHandler(kWebMessageReceivedIid, onWebMessage);
Handler<void*> permissionHandler(kPermissionRequestedIid, onPermission);
Handler<void*> webResourceHandler(kWebResourceRequestedIid, ignoreEvent);
Handler<void*> navigationCompletedHandler(kNavigationCompletedIid, ignoreEvent);
Handler<void*> acceleratorKeyHandler(kAcceleratorKeyPressedIid, ignoreEvent);
Handler<void*> processFailedHandler(kProcessFailedIid, ignoreEvent);
Handler<void*> newBrowserVersionHandler(kNewBrowserVersionAvailableIid, ignoreEvent);

HRESULT onControllerCreated(HRESULT status, void* created) {
  checkAsynchronous("controller completion");
  if (FAILED(status)) {
    writeError("Creating controller failed with " + hex8(status) + "\n");
    ExitProcess(1);
  }
  controller = created;
  callSlot<ULONG>(controller, 1);  // AddRef: kept for the process's life
  callSlot(controller, kControllerGetCoreWebView2, &webView);
  EventRegistrationToken token{};
  callSlot(webView, kWebViewAddWebMessageReceived, static_cast<IUnknown*>(&webMessageHandler),
           &token);
  callSlot(webView, kWebViewAddPermissionRequested, static_cast<IUnknown*>(&permissionHandler),
           &token);
  callSlot(webView, kWebViewAddWebResourceRequested, static_cast<IUnknown*>(&webResourceHandler),
           &token);
  callSlot(webView, kWebViewAddNavigationCompleted,
           static_cast<IUnknown*>(&navigationCompletedHandler), &token);
  callSlot(webView, kWebViewAddProcessFailed, static_cast<IUnknown*>(&processFailedHandler), &token);
  callSlot(controller, kControllerAddAcceleratorKeyPressed,
           static_cast<IUnknown*>(&acceleratorKeyHandler), &token);
  ready = true;
  callSlot(controller, kControllerMoveFocus, 0);
  return S_OK;
}
Handler<HRESULT> controllerCreatedHandler(kControllerCompletedIid, onControllerCreated);

HRESULT onEnvironmentCreated(HRESULT status, void* created) {
  checkAsynchronous("environment completion");
  if (FAILED(status)) {
    writeError("Creating environment failed with " + hex8(status) + "\n");
    ExitProcess(1);
  }
  environment = created;
  callSlot<ULONG>(environment, 1);
  EventRegistrationToken token{};
  callSlot(environment, kEnvironmentAddNewBrowserVersionAvailable,
           static_cast<IUnknown*>(&newBrowserVersionHandler), &token);
  insideCall = true;
  callSlot(environment, kEnvironmentCreateController, mainWindow,
           static_cast<IUnknown*>(&controllerCreatedHandler));
  insideCall = false;
  return S_OK;
}
Handler<HRESULT> environmentCreatedHandler(kEnvironmentCompletedIid, onEnvironmentCreated);

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    // Makes GetMessageW return 0, which ends whichever of the two loops in wmain is running.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void runQueuedTask(const MSG& message) {
  // The number travels in wParam, so the second page message gives "reply(2)".
  const std::wstring script = L"reply(" + std::to_wstring(message.wParam) + L")";
  callSlot(webView, kWebViewExecuteScript, script.c_str(), static_cast<IUnknown*>(nullptr));
}

HRESULT startEnvironment() {
  const HMODULE library = options.internal ? LoadLibraryExW(L"EmbeddedBrowserWebView.dll", nullptr,
                                                            LOAD_LIBRARY_SEARCH_APPLICATION_DIR)
                                           : LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                                                            LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  if (!library) {
    writeError("cannot load the double\n");
    return E_FAIL;
  }
  using Entry = HRESULT(STDAPICALLTYPE*)(const wchar_t*, const wchar_t*, void*, IUnknown*);
  using Internal = HRESULT(STDAPICALLTYPE*)(bool, int, const wchar_t*, void*, IUnknown*);
  const char* const name = options.internal ? "CreateWebViewEnvironmentWithOptionsInternal"
                                            : "CreateCoreWebView2EnvironmentWithOptions";
  const auto procedure = reinterpret_cast<void (*)()>(GetProcAddress(library, name));
  if (!procedure) {
    writeError(std::string("no export ") + name + "\n");
    return E_FAIL;
  }
  // As the program does: the user-data folder exists when the runtime is asked.
  if (options.userData) CreateDirectoryW(options.userData, nullptr);
  insideCall = true;
  const HRESULT status = options.internal
                             ? reinterpret_cast<Internal>(procedure)(
                                   true, 0, options.userData, &environmentOptions, &environmentCreatedHandler)
                             : reinterpret_cast<Entry>(procedure)(
                                   nullptr, options.userData, &environmentOptions, &environmentCreatedHandler);
  insideCall = false;
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int index = 1; index < argc; ++index) {
    const std::wstring_view argument = argv[index];
    if (argument == L"--user-data" && index + 1 < argc) options.userData = argv[++index];
    options.internal |= argument == L"--internal";
    options.leak |= argument == L"--leak";
    options.badIid |= argument == L"--bad-iid";
    options.badOptions |= argument == L"--bad-options";
    options.wrongThread |= argument == L"--wrong-thread";
    options.unexpected |= argument == L"--unexpected";
    options.misuse |= argument == L"--misuse";
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"webview";
  RegisterClassExW(&windowClass);
  mainWindow = CreateWindowExW(0, L"webview", L"Larkon Helper", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(mainWindow, SW_SHOW);

  const HRESULT status = startEnvironment();
  if (status != S_OK) {
    writeError("Result: " + hex8(status) + "\n");
    return 3;
  }
  MSG message;
  while (!ready) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) return 0;  // closed while waiting
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  callSlot(webView, kWebViewAddScriptToExecuteOnDocumentCreated,
           L"window.external={invoke:s=>window.chrome.webview.postMessage(s)}",
           static_cast<IUnknown*>(nullptr));
  if (!applySettings()) return 1;
  RECT client{};
  GetClientRect(mainWindow, &client);
  callSlot(controller, kControllerPutBounds, client);
  if (options.wrongThread) {
    std::thread([] { callSlot(controller, kControllerNotifyParentWindowPositionChanged); }).join();
  }
  if (options.unexpected) {
    callSlot(controller, kControllerGetIsVisible, static_cast<BOOL*>(nullptr));
    callSlot(webView, kWebViewRemoveWindowCloseRequested, EventRegistrationToken{1});
  }
  insideCall = true;
  callSlot(webView, kWebViewNavigate, L"https://panel.larkon.example/");
  insideCall = false;
  if (options.misuse) {
    void* settings = nullptr;
    callSlot(webView, kWebViewGetSettings, &settings);
    callSlot<ULONG>(settings, 2);  // Release, twice: every reference the probe got
    callSlot<ULONG>(settings, 2);
    callSlot(settings, kSettingsPutAreDevToolsEnabled, FALSE);
    callSlot(controller, kControllerClose);
    const HRESULT afterClose = callSlot(controller, kControllerPutBounds, RECT{});
    writeError("put_Bounds after Close: " + hex8(afterClose) + "\n");
  }

  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!message.hwnd && message.message == WM_APP) {
      runQueuedTask(message);
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
