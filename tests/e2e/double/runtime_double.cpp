// Test-double WebView2 runtime: stands in for WebView2Loader.dll (or, through the internal export,
// for an installed runtime's EmbeddedBrowserWebView.dll) in the end-to-end tests. Its vtables are
// plain slot tables written from docs/webview2-abi.md, independently of the program's header, so
// a wrong slot on either side shows up in the log instead of cancelling out.
//
#include <windows.h>

#include <eventtoken.h>
#include <objidl.h>
#include <wrl/client.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "double/scenario_log.h"

namespace webview2_double {
namespace {

using Microsoft::WRL::ComPtr;
using Slot = void (*)();

// ---- Interfaces handed out: IIDs and slot names in vtable order (docs/webview2-abi.md). ----

struct InterfaceInfo {
  std::string_view name;  // as written in the log
  IID iid;
  // The position of a name is its vtable index. The span only refers to the array, which therefore
  // has to live as long as the process.
  std::span<const std::string_view> slots;
};

// An array with fewer names than its declared size compiles, with empty names at the end; this
// finds them. Too many names fail to compile on their own.
template <size_t count>
constexpr bool allNamed(const std::array<std::string_view, count>& names) {
  for (const std::string_view name : names) {
    if (name.empty()) return false;
  }
  return true;
}

// The order is the contract: the caller finds a method by its index alone, so
// CreateCoreWebView2Controller must stay at index 3, right after the three IUnknown slots. An
// added, dropped or swapped name shifts what makeVtable puts into the slots after it.
constexpr std::array<std::string_view, 8> kEnvironmentSlots{"QueryInterface",
                                                            "AddRef",
                                                            "Release",
                                                            "CreateCoreWebView2Controller",
                                                            "CreateWebResourceResponse",
                                                            "get_BrowserVersionString",
                                                            "add_NewBrowserVersionAvailable",
                                                            "remove_NewBrowserVersionAvailable"};

// The index of the last name, get_CoreWebView2, is 25, so the declared size of 26 covers the table
// exactly.
constexpr std::array<std::string_view, 26> kControllerSlots{"QueryInterface",
                                                            "AddRef",
                                                            "Release",
                                                            "get_IsVisible",
                                                            "put_IsVisible",
                                                            "get_Bounds",
                                                            "put_Bounds",
                                                            "get_ZoomFactor",
                                                            "put_ZoomFactor",
                                                            "add_ZoomFactorChanged",
                                                            "remove_ZoomFactorChanged",
                                                            "SetBoundsAndZoomFactor",
                                                            "MoveFocus",
                                                            "add_MoveFocusRequested",
                                                            "remove_MoveFocusRequested",
                                                            "add_GotFocus",
                                                            "remove_GotFocus",
                                                            "add_LostFocus",
                                                            "remove_LostFocus",
                                                            "add_AcceleratorKeyPressed",
                                                            "remove_AcceleratorKeyPressed",
                                                            "get_ParentWindow",
                                                            "put_ParentWindow",
                                                            "NotifyParentWindowPositionChanged",
                                                            "Close",
                                                            "get_CoreWebView2"};

// Slots named here but not bound in vtables() still exist: calling one logs UNEXPECTED with its
// name and returns E_NOTIMPL. That includes the remove_ methods, so a registered handler stays
// registered.
constexpr std::array<std::string_view, 61> kWebViewSlots{"QueryInterface",
                                                         "AddRef",
                                                         "Release",
                                                         "get_Settings",
                                                         "get_Source",
                                                         "Navigate",
                                                         "NavigateToString",
                                                         "add_NavigationStarting",
                                                         "remove_NavigationStarting",
                                                         "add_ContentLoading",
                                                         "remove_ContentLoading",
                                                         "add_SourceChanged",
                                                         "remove_SourceChanged",
                                                         "add_HistoryChanged",
                                                         "remove_HistoryChanged",
                                                         "add_NavigationCompleted",
                                                         "remove_NavigationCompleted",
                                                         "add_FrameNavigationStarting",
                                                         "remove_FrameNavigationStarting",
                                                         "add_FrameNavigationCompleted",
                                                         "remove_FrameNavigationCompleted",
                                                         "add_ScriptDialogOpening",
                                                         "remove_ScriptDialogOpening",
                                                         "add_PermissionRequested",
                                                         "remove_PermissionRequested",
                                                         "add_ProcessFailed",
                                                         "remove_ProcessFailed",
                                                         "AddScriptToExecuteOnDocumentCreated",
                                                         "RemoveScriptToExecuteOnDocumentCreated",
                                                         "ExecuteScript",
                                                         "CapturePreview",
                                                         "Reload",
                                                         "PostWebMessageAsJson",
                                                         "PostWebMessageAsString",
                                                         "add_WebMessageReceived",
                                                         "remove_WebMessageReceived",
                                                         "CallDevToolsProtocolMethod",
                                                         "get_BrowserProcessId",
                                                         "get_CanGoBack",
                                                         "get_CanGoForward",
                                                         "GoBack",
                                                         "GoForward",
                                                         "GetDevToolsProtocolEventReceiver",
                                                         "Stop",
                                                         "add_NewWindowRequested",
                                                         "remove_NewWindowRequested",
                                                         "add_DocumentTitleChanged",
                                                         "remove_DocumentTitleChanged",
                                                         "get_DocumentTitle",
                                                         "AddHostObjectToScript",
                                                         "RemoveHostObjectFromScript",
                                                         "OpenDevToolsWindow",
                                                         "add_ContainsFullScreenElementChanged",
                                                         "remove_ContainsFullScreenElementChanged",
                                                         "get_ContainsFullScreenElement",
                                                         "add_WebResourceRequested",
                                                         "remove_WebResourceRequested",
                                                         "AddWebResourceRequestedFilter",
                                                         "RemoveWebResourceRequestedFilter",
                                                         "add_WindowCloseRequested",
                                                         "remove_WindowCloseRequested"};

// Each property has its getter directly before its setter: get_AreDevToolsEnabled is index 11 and
// put_AreDevToolsEnabled index 12. Both take the same place for a BOOL or a pointer to one, so a
// slip by one would call the wrong kind of method.
constexpr std::array<std::string_view, 21> kSettingsSlots{"QueryInterface",
                                                          "AddRef",
                                                          "Release",
                                                          "get_IsScriptEnabled",
                                                          "put_IsScriptEnabled",
                                                          "get_IsWebMessageEnabled",
                                                          "put_IsWebMessageEnabled",
                                                          "get_AreDefaultScriptDialogsEnabled",
                                                          "put_AreDefaultScriptDialogsEnabled",
                                                          "get_IsStatusBarEnabled",
                                                          "put_IsStatusBarEnabled",
                                                          "get_AreDevToolsEnabled",
                                                          "put_AreDevToolsEnabled",
                                                          "get_AreDefaultContextMenusEnabled",
                                                          "put_AreDefaultContextMenusEnabled",
                                                          "get_AreHostObjectsAllowed",
                                                          "put_AreHostObjectsAllowed",
                                                          "get_IsZoomControlEnabled",
                                                          "put_IsZoomControlEnabled",
                                                          "get_IsBuiltInErrorPageEnabled",
                                                          "put_IsBuiltInErrorPageEnabled"};

constexpr std::array<std::string_view, 6> kWebMessageArgsSlots{
    "QueryInterface",          "AddRef", "Release", "get_Source", "get_WebMessageAsJson",
    "TryGetWebMessageAsString"};

// GetDeferral is named to keep the table complete but has no implementation here: a permission
// request has to be answered while its handler runs.
constexpr std::array<std::string_view, 9> kPermissionArgsSlots{
    "QueryInterface",      "AddRef",    "Release",   "get_Uri",    "get_PermissionKind",
    "get_IsUserInitiated", "get_State", "put_State", "GetDeferral"};

constexpr std::array<std::string_view, 6> kNavigationArgsSlots{
    "QueryInterface", "AddRef", "Release", "get_IsSuccess", "get_WebErrorStatus", "get_NavigationId"};

// Checks at compile time that no declared size is larger than its list of names; otherwise the log
// would report calls under an empty name.
static_assert(allNamed(kEnvironmentSlots) && allNamed(kControllerSlots) &&
              allNamed(kWebViewSlots) && allNamed(kSettingsSlots) &&
              allNamed(kWebMessageArgsSlots) && allNamed(kPermissionArgsSlots) &&
              allNamed(kNavigationArgsSlots));

// Ties together the name used in log lines, the one IID besides IUnknown that queryInterface
// accepts, and the slot names. These constants are also template arguments by reference, which
// needs objects with static storage like these.
constexpr InterfaceInfo kEnvironment{
    "Environment",
    {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}},
    kEnvironmentSlots};
constexpr InterfaceInfo kController{
    "Controller",
    {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}},
    kControllerSlots};
constexpr InterfaceInfo kWebView{
    "WebView",
    {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}},
    kWebViewSlots};
constexpr InterfaceInfo kSettings{
    "Settings",
    {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}},
    kSettingsSlots};
constexpr InterfaceInfo kWebMessageArgs{
    "WebMessageReceivedEventArgs",
    {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}},
    kWebMessageArgsSlots};
constexpr InterfaceInfo kPermissionArgs{
    "PermissionRequestedEventArgs",
    {0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}},
    kPermissionArgsSlots};
constexpr InterfaceInfo kNavigationArgs{
    "NavigationCompletedEventArgs",
    {0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}},
    kNavigationArgsSlots};

// Handler interfaces the program implements (docs/webview2-abi.md).
constexpr IID kEnvironmentCompletedHandler{
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
constexpr IID kControllerCompletedHandler{
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
constexpr IID kWebMessageReceivedHandler{
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
constexpr IID kPermissionRequestedHandler{
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
constexpr IID kWebResourceRequestedHandler{
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
constexpr IID kNavigationCompletedHandler{
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
constexpr IID kAcceleratorKeyPressedHandler{
    0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
// Made up: a handler that answers it claims to be something it cannot be.
constexpr IID kUnrelatedInterface{
    0x5e6b1d2c, 0x1f7a, 0x4c8e, {0x9a, 0x3b, 0x2d, 0x4f, 0x6e, 0x8a, 0x0c, 0x1b}};

// ---- Objects ----

// The memory layout of every object handed out: the vtable pointer first, as COM requires.
struct ComObject {
  // The references count starts at 1, which belongs to whoever makes the object: raiseEvent gives
  // it up for event arguments, while for the lifelong objects the double keeps it.
  ComObject(const Slot* table, const InterfaceInfo& interfaceInfo,
            void (*destroyFunction)(ComObject*))
      : vtable(table), info(&interfaceInfo), destroy(destroyFunction) {}

  // This must stay the first member, and neither this struct nor one derived from it may get a
  // virtual function: the compiler would then put its own hidden pointer in front, and callers
  // would read that as the COM vtable.
  const Slot* vtable;
  const InterfaceInfo* info;
  // The destructor is not virtual, so deletion goes through this pointer, which knows the real
  // derived type.
  void (*destroy)(ComObject*);  // null: lives as long as the process
  // Atomic, so that a call from a wrong thread, which is logged but still carried out, does not
  // corrupt the count.
  std::atomic<ULONG> references{1};
};

// Arguments of one message event, made by runNextEvent and passed to each registered handler in
// turn. The lambda captures nothing, so it converts to the plain function pointer that ComObject
// stores.
struct WebMessageArgs : ComObject {
  WebMessageArgs(const Slot* table, const ScenarioEvent& event)
      : ComObject(table, kWebMessageArgs,
                  [](ComObject* self) { delete static_cast<WebMessageArgs*>(self); }),
        isString(event.kind == EventKind::message),
        text(event.text) {}
  // False for a nonStringMessage event: TryGetWebMessageAsString then refuses, and
  // get_WebMessageAsJson returns text as it stands instead of quoting it.
  bool isString;
  std::wstring text;  // the string, or the JSON of a value that is not one
};

// All handlers of one event get the same object, so a state set by one of them through put_State
// is what the next one reads.
struct PermissionArgs : ComObject {
  PermissionArgs(const Slot* table, const ScenarioEvent& event)
      : ComObject(table, kPermissionArgs,
                  [](ComObject* self) { delete static_cast<PermissionArgs*>(self); }),
        kind(event.permissionKind),
        uri(event.text) {}
  int32_t kind;
  std::wstring uri;
  int32_t state = 0;  // COREWEBVIEW2_PERMISSION_STATE_DEFAULT
};

// Carries no data of its own: the getters of this interface answer with constants.
struct NavigationArgs : ComObject {
  explicit NavigationArgs(const Slot* table)
      : ComObject(table, kNavigationArgs,
                  [](ComObject* self) { delete static_cast<NavigationArgs*>(self); }) {}
};

// ---- Process-wide state ----

struct HandedOutString {
  // The method that handed the string out; it names the string in both the "freed" and the "LEAK"
  // log lines. PreFree takes an empty name to mean an untracked block, so this must not be empty.
  std::string method;
  // Already quoted as JSON by handOut, so the report at exit can write it without further
  // conversion.
  std::string text;
};

// Strings handed out with CoTaskMemAlloc and not yet freed; the malloc spy removes them.
struct StringTracker {
  // Guards the map because COM calls the spy on whichever thread frees memory, not just on the UI
  // thread.
  std::mutex mutex;
  // Keyed by the address of the allocated block. An entry is added by handOut and erased by
  // FreeSpy::PreFree; what remains at exit is reported as a leak.
  std::map<void*, HandedOutString> live;
  // Stays false when the spy could not be registered. Nothing would then remove entries from the
  // map, and the report would call every string a leak, so reportLeaksAtExit does nothing in that
  // case.
  bool spyActive = false;
};

// Everything the double remembers between calls, in one instance reached through state(). The
// members are meant for the UI thread and have no lock here, except strings, which brings its own
// mutex.
struct DoubleState {
  // Zero until initialiseOnce records the first caller's thread. CallScope compares with it, so a
  // scope opened before that would log a violation.
  DWORD uiThread = 0;
  bool initialised = false;
  CallLog log;
  Scenario scenario;
  // Set when the scenario file could not be loaded. The error is kept rather than reported at
  // once, because createEnvironment logs it and turns it into E_UNEXPECTED for the caller.
  std::string scenarioError;
  HWND messageWindow = nullptr;
  StringTracker strings;

  // One kDeliverEnvironment message is posted for each handler put in here, and each message takes
  // one out, so completions arrive in the order of the calls. The controller queue works the same
  // way.
  std::deque<ComPtr<IUnknown>> pendingEnvironmentHandlers;
  std::deque<ComPtr<IUnknown>> pendingControllerHandlers;
  // Null until a CreateCoreWebView2Controller call is accepted; the scenario's close event needs
  // it as its target.
  HWND parentWindow = nullptr;
  // Makes startEvents work once, so that the chain of kRunNextEvent messages is never started
  // twice and events never overtake each other.
  bool eventsStarted = false;
  bool navigated = false;
  // Index of the next scenario event to run; equal to the number of events once all of them have
  // run.
  size_t nextEvent = 0;
  // What get_Source answers for a message: the last address given to Navigate, or about:blank at
  // the start and after NavigateToString.
  std::wstring source = L"about:blank";
  // Shared by all event kinds, so tokens run 1, 2, 3 and so on across them, and 0 is never handed
  // out.
  int64_t nextToken = 1;
  RECT bounds{};
  // Both settings start as TRUE, and the getters return what the setters stored last, so the
  // program can read back its own change.
  BOOL contextMenusEnabled = TRUE;
  BOOL devToolsEnabled = TRUE;

  // The ComPtr entries keep the program's handlers alive. With a state that is never destroyed,
  // these references are not given back at exit either.
  std::vector<ComPtr<IUnknown>> webMessageHandlers;
  std::vector<ComPtr<IUnknown>> permissionHandlers;
  std::vector<ComPtr<IUnknown>> webResourceHandlers;
  std::vector<ComPtr<IUnknown>> navigationCompletedHandlers;
  std::vector<ComPtr<IUnknown>> acceleratorKeyHandlers;

  // Holds just the lifelong objects, since makeLifelongObject is the one place that adds to it;
  // event arguments delete themselves and would leave dangling pointers here.
  std::vector<const ComObject*> objectsMade;  // in the order the caller first got them
};

// Never destroyed: the malloc spy and the exit-time leak report run after static destruction may
// have begun.
DoubleState& state() {
  // Static initialisation makes the first call create the instance exactly once, and the pointer
  // is never deleted.
  static DoubleState* const instance = new DoubleState();
  return *instance;
}

void log(std::string_view line) { state().log.write(line); }

// Finds this DLL's own handle from the address of a function inside it, as DllMain does not store
// the handle it gets. UNCHANGED_REFCOUNT keeps the lookup from adding a load count that nobody
// would give back.
HINSTANCE moduleHandle() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&moduleHandle), &module);
  return module;
}

// ---- Formatting ----

std::string hex8(HRESULT status) {
  // Eight digits always, with leading zeros: S_OK is written as 00000000 and E_INVALIDARG as
  // 80070057.
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(status));
  return text;
}

std::string windowText(HWND window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  return text;
}

// Writes the registry form in upper case, braces included: 38 characters and the terminator, which
// fit the 48 of the buffer.
std::string guidText(const GUID& id) {
  char text[48];
  std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

// Log lines give presence instead of the address, which may differ from run to run.
std::string_view presence(const void* pointer) { return pointer ? "non-null" : "null"; }

// ---- Per-call checks ----

// Every slot runs inside one: it checks the thread, keeps the caller's last-error value intact
// (the program judges the settings calls by it) and leaves a scenario's value on the way out.
class CallScope {
 public:
  // The last-error value is read here, before the thread check may write to the log, because file
  // output can change it.
  explicit CallScope(std::string method) : method_(std::move(method)), lastError_(GetLastError()) {
    // A call on the wrong thread is recorded but not refused; the method then goes on as usual.
    if (GetCurrentThreadId() != state().uiThread) log("VIOLATION wrong thread in " + method_);
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  // Runs on every return path, so whatever the slot did meanwhile, such as writing the log or
  // querying a handler, leaves no trace in the caller's last-error value.
  ~CallScope() { SetLastError(lastError_); }

  const std::string& method() const { return method_; }
  // Replaces the value that the destructor will set, rather than setting it now, when later work
  // in the slot could overwrite it. Without a value from the scenario, the caller's own value
  // stays.
  void leaveLastError(std::optional<DWORD> value) {
    if (value) lastError_ = *value;
  }
  // False (after logging the violation) for a null out-pointer.
  bool outPointerValid(const void* out) const {
    if (!out) log("VIOLATION null out-pointer in " + method_);
    return out != nullptr;
  }

 private:
  std::string method_;
  DWORD lastError_;
};

// "ok" when the handler answers its own IID and IUnknown, and refuses an unrelated one.
std::string_view handlerVerdict(IUnknown* handler, const IID& expected) {
  // A null handler gets a verdict of its own, so the log tells it apart from a handler that
  // answers wrongly.
  if (!handler) return "null";
  const auto answers = [&](const IID& iid) {
    void* out = nullptr;
    const HRESULT status = handler->QueryInterface(iid, &out);
    // Gives back the reference that a successful QueryInterface added, so that the check does not
    // keep the handler alive.
    if (out) static_cast<IUnknown*>(out)->Release();
    return SUCCEEDED(status) && out != nullptr;
  };
  // Starts as a non-null marker, because COM requires QueryInterface to set the pointer to null
  // when it refuses. A handler that returns E_NOINTERFACE but leaves the pointer alone still holds
  // the marker here and is judged "bad-iid".
  void* unrelated = reinterpret_cast<void*>(1);
  const HRESULT unrelatedStatus = handler->QueryInterface(kUnrelatedInterface, &unrelated);
  // Releases only after success: following a refusal the pointer may still be the marker, which is
  // no object.
  if (SUCCEEDED(unrelatedStatus) && unrelated) static_cast<IUnknown*>(unrelated)->Release();
  const bool refusesUnrelated = unrelatedStatus == E_NOINTERFACE && unrelated == nullptr;
  return answers(expected) && answers(IID_IUnknown) && refusesUnrelated ? "ok" : "bad-iid";
}

// Calls slot 3 (Invoke) of a handler the program gave us.
template <typename... Arguments>
HRESULT invokeHandler(IUnknown* handler, Arguments... arguments) {
  using Invoke = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Arguments...);
  // A COM object's first field points to its vtable. Slots 0 to 2 are IUnknown's, so Invoke is
  // slot 3. The argument types are deduced from the call and become the called signature, so
  // callers must pass exactly the types the interface has; a cast goes unchecked by the compiler.
  const Slot* const vtable = *reinterpret_cast<const Slot* const*>(handler);
  return reinterpret_cast<Invoke>(vtable[3])(handler, arguments...);
}

// A CoTaskMemAlloc'ed copy, tracked until the program frees it.
LPWSTR handOut(std::wstring_view text, const std::string& method) {
  // One more character for the terminator: "about:blank" has 11 characters and takes 12 * 2 = 24
  // bytes. On failure the result is null, which the calling getters turn into E_OUTOFMEMORY.
  auto* const copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  text.copy(copy, text.size());
  // string_view's copy writes no terminator, so it is added here.
  copy[text.size()] = L'\0';
  StringTracker& strings = state().strings;
  // Taken after the allocation and held just for the map. PreFree locks the same mutex, so no
  // CoTaskMemFree may happen on this thread while it is held.
  const std::lock_guard lock(strings.mutex);
  strings.live[copy] = {method, jsonQuoted(text)};
  return copy;
}

// ---- Malloc spy: sees every CoTaskMemFree, so it can tell which handed-out strings were freed.

class FreeSpy : public IMallocSpy {
 public:
  // Adds no reference: the single spy lives until the process ends, and AddRef and Release return
  // fixed numbers that never reach zero.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IMallocSpy) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // COM allocates the size returned here, so it is passed on unchanged. The other hooks, apart
  // from PreFree, likewise hand back what they were given and leave memory handling as it is.
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* memory) override { return memory; }
  // Called before the block is freed, while its address cannot yet belong to a new allocation.
  // Erasing the entry now ensures that a string later handed out at the same address keeps its own
  // entry.
  void* STDMETHODCALLTYPE PreFree(void* memory, BOOL) override {
    StringTracker& strings = state().strings;
    std::string method;
    {
      // The lock ends before the log is written, so the two locks are not held together. The
      // method name is copied first because erasing the entry destroys it.
      const std::lock_guard lock(strings.mutex);
      const auto found = strings.live.find(memory);
      if (found != strings.live.end()) {
        method = found->second.method;
        strings.live.erase(found);
      }
    }
    // An empty name means the block did not come from handOut; COM reports the frees of the whole
    // process, and those of others are left out of the log.
    if (!method.empty()) log("freed " + method);
    return memory;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* memory, SIZE_T size, void** newRequest, BOOL) override {
    *newRequest = memory;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* memory, BOOL) override { return memory; }
  void* STDMETHODCALLTYPE PreGetSize(void* memory, BOOL) override { return memory; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* memory, BOOL) override { return memory; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

void registerFreeSpy() {
  static FreeSpy* const spy = new FreeSpy();  // never destroyed: COM keeps calling it until exit
  // Fails when another spy is already registered, since COM allows one per process. The double
  // then works on without leak reports, and the NOTE line tells why they are absent.
  const HRESULT status = CoRegisterMallocSpy(spy);
  if (FAILED(status)) {
    log("NOTE malloc spy unavailable hr=" + hex8(status));
    return;
  }
  // The spy lives in this DLL: it must never be unloaded while COM can call it.
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&registerFreeSpy), &pinned);
  // Set only after registration succeeded and the DLL is pinned; from here on reportLeaksAtExit
  // may trust the map.
  const std::lock_guard lock(state().strings.mutex);
  state().strings.spyActive = true;
}

// What the caller still holds when the process ends: its references beyond the double's own.
void reportReferencesAtExit() {
  // Runs only when the scenario asks for it. One reference is subtracted for the double itself: a
  // count of 3 is logged as held=2, and an object that the program released fully as held=0.
  DoubleState& runtime = state();
  if (!runtime.scenario.referencesAtExit) return;
  for (const ComObject* object : runtime.objectsMade) {
    // Written without the log's lock, for the same reason as the leak lines below: a thread that
    // ended with the process may have held it.
    runtime.log.writeWithoutLock("at-exit " + std::string(object->info->name) +
                                 " held=" + std::to_string(object->references - 1));
  }
}

void reportLeaksAtExit() {
  DoubleState& runtime = state();
  if (!runtime.strings.spyActive) return;
  // Other threads are gone at process exit; one of them may have died holding a lock.
  for (const auto& [memory, string] : runtime.strings.live) {
    // One line for each string that is still in the map, naming the getter that returned it.
    runtime.log.writeWithoutLock("LEAK " + string.method + " text=" + string.text);
  }
}

// ---- The UI thread's queue: every completion and event arrives through it. ----

constexpr UINT kDeliverEnvironment = WM_USER + 1;
constexpr UINT kDeliverController = WM_USER + 2;
constexpr UINT kRunNextEvent = WM_USER + 3;
constexpr wchar_t kQueueWindowClass[] = L"LarkonWebView2DoubleQueue";

// Returns before the message is handled, so a completion or event never runs inside the call that
// caused it. Delivery depends on the UI thread running its message loop.
void post(UINT message) { PostMessageW(state().messageWindow, message, 0, 0); }

// Posts the first event only; runNextEvent posts each following one. The flag is set even when the
// scenario has no events, so a later call has no effect.
void startEvents() {
  DoubleState& runtime = state();
  if (runtime.eventsStarted) return;
  runtime.eventsStarted = true;
  if (!runtime.scenario.events.empty()) post(kRunNextEvent);
}

// Declared ahead because ensureQueueWindow needs the address, while the definition uses the
// delivery functions further down.
LRESULT CALLBACK queueWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Creates the window at the first need and keeps it. A window's messages go to the thread that
// created it, here the thread of the entry call, which is how completions and events reach the UI
// thread.
bool ensureQueueWindow() {
  DoubleState& runtime = state();
  if (runtime.messageWindow) return true;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = queueWindowProcedure;
  windowClass.hInstance = moduleHandle();
  windowClass.lpszClassName = kQueueWindowClass;
  // The result is not looked at by itself: without the class, CreateWindowExW returns null, and
  // the caller gets false.
  RegisterClassExW(&windowClass);
  // HWND_MESSAGE makes it a message-only window: never visible, and not among the top-level
  // windows that closeCallersWindows goes through.
  runtime.messageWindow = CreateWindowExW(0, kQueueWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, moduleHandle(), nullptr);
  return runtime.messageWindow != nullptr;
}

// ---- Slot implementations ----

struct Vtables {
  // Objects keep the data() pointer of these vectors, so once vtables() has built them they must
  // not be changed or moved. Their order here is also the order of the initialiser in vtables().
  std::vector<Slot> environment, controller, webView, settings, webMessageArgs, permissionArgs,
      navigationArgs;
};
// Declared ahead because the object makers need the tables, while the tables are built from the
// slot functions that follow.
const Vtables& vtables();

// One of each for the process, never destroyed: the program keeps them for its whole life. Each
// starts with one reference of the double's own.
ComObject* makeLifelongObject(const std::vector<Slot>& table, const InterfaceInfo& info) {
  // The null destroy pointer means that even a count of zero, after too many Release calls, does
  // not delete the object. The program's mistake then shows in the log at exit instead of
  // crashing.
  ComObject* const object = new ComObject(table.data(), info, nullptr);
  state().objectsMade.push_back(object);
  return object;
}
// Made when first asked for, which is what puts objectsMade in the order the caller got them. The
// static pointer makes every later call return the same object.
ComObject& environmentObject() {
  static ComObject* const object = makeLifelongObject(vtables().environment, kEnvironment);
  return *object;
}
ComObject& controllerObject() {
  static ComObject* const object = makeLifelongObject(vtables().controller, kController);
  return *object;
}
ComObject& webViewObject() {
  static ComObject* const object = makeLifelongObject(vtables().webView, kWebView);
  return *object;
}
ComObject& settingsObject() {
  static ComObject* const object = makeLifelongObject(vtables().settings, kSettings);
  return *object;
}

// QueryInterface, AddRef and Release are shared by all interfaces, so their log name comes from
// the object's own info, giving for instance "Controller.Release".
std::string methodName(const ComObject* self, std::string_view method) {
  return std::string(self->info->name) + "." + std::string(method);
}

HRESULT STDMETHODCALLTYPE queryInterface(ComObject* self, REFIID iid, void** out) {
  const CallScope scope(methodName(self, "QueryInterface"));
  if (!scope.outPointerValid(out)) return E_POINTER;
  // Accepts IUnknown and the object's one interface, both with the same pointer, as COM's identity
  // rule asks. A request for a later version of an interface is refused and logged with its IID.
  if (iid == IID_IUnknown || iid == self->info->iid) {
    ++self->references;
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  log("REFUSED " + scope.method() + " iid=" + guidText(iid));
  return E_NOINTERFACE;
}

// Not logged unless the thread is wrong.
ULONG STDMETHODCALLTYPE addRef(ComObject* self) {
  const CallScope scope(methodName(self, "AddRef"));
  return ++self->references;
}

ULONG STDMETHODCALLTYPE release(ComObject* self) {
  const CallScope scope(methodName(self, "Release"));
  // The result is kept in a local, because after destroy the object is gone and its count can no
  // longer be read. The scope holds its own copy of the name, so its destructor does not touch the
  // object either.
  const ULONG remaining = --self->references;
  if (remaining == 0 && self->destroy) self->destroy(self);
  return remaining;
}

// Instantiated once for each interface and index, so that each unbound slot is a function of its
// own that knows its name. It reads no argument, since it cannot know what the method at this
// index takes.
template <const InterfaceInfo& info, size_t slot>
HRESULT STDMETHODCALLTYPE unexpectedSlot(ComObject*) {
  const CallScope scope(std::string(info.name) + "." + std::string(info.slots[slot]));
  log("UNEXPECTED " + scope.method());
  return E_NOTIMPL;
}

// Registers an event handler: logs the call with the handler's verdict and keeps a reference.
HRESULT addHandler(std::string method, IUnknown* handler, const IID& expected,
                   std::vector<ComPtr<IUnknown>>& handlers, EventRegistrationToken* token) {
  const CallScope scope(std::move(method));
  // Logged before the arguments are checked, so a refused registration shows up too. A "bad-iid"
  // verdict is only recorded: the handler is registered all the same.
  log(scope.method() + " handler=" + std::string(handlerVerdict(handler, expected)));
  if (!scope.outPointerValid(token)) return E_POINTER;
  if (!handler) return E_INVALIDARG;
  // The ComPtr adds a reference, which keeps the handler alive after the caller releases its own.
  handlers.emplace_back(handler);
  token->value = state().nextToken++;
  return S_OK;
}

// A getter's answer: logs the call, then hands out the value.
template <typename Value>
HRESULT giveValue(const char* method, Value value, Value* out) {
  // Value must be the exact type the out-pointer refers to. When the two arguments would deduce
  // different types, as with a plain 1 for a uint64_t, the caller has to name the type.
  const CallScope scope(method);
  log(scope.method());
  if (!scope.outPointerValid(out)) return E_POINTER;
  *out = value;
  return S_OK;
}

// Environment

HRESULT STDMETHODCALLTYPE environmentCreateController(ComObject*, HWND parentWindow,
                                                      IUnknown* handler) {
  const CallScope scope("Environment.CreateCoreWebView2Controller");
  log(scope.method() + " parentWindow=" + windowText(parentWindow) +
      " handler=" + std::string(handlerVerdict(handler, kControllerCompletedHandler)));
  // Refused at once, before anything is stored or posted, so nothing will be completed later.
  if (!handler) return E_INVALIDARG;
  // As a runtime would, refuse a window that does not exist (null, or gone), at once and without
  // completing.
  if (!IsWindow(parentWindow)) return E_INVALIDARG;
  DoubleState& runtime = state();
  // Lets a scenario make the call itself answer, in contrast to controllerStatus, which goes to
  // the handler later. Nothing has been queued at this point, so no completion follows.
  if (runtime.scenario.controllerCallStatus) return *runtime.scenario.controllerCallStatus;
  runtime.parentWindow = parentWindow;
  // Posted before the completion, which so arrives after the window is gone.
  if (runtime.scenario.closeBeforeController) {
    // Logs 1 or a similar non-zero number when the message was posted, 0 when not.
    log("close-before-controller posted=" + std::to_string(PostMessageW(parentWindow, WM_CLOSE, 0, 0)));
  }
  // When the scenario withholds the controller, the call still returns S_OK but the handler is
  // neither kept nor called: the program sees a runtime that never finishes.
  if (!runtime.scenario.withholdController) {
    runtime.pendingControllerHandlers.emplace_back(handler);
    post(kDeliverController);
  }
  // Comes after the completion was posted, so the controller message lies before the first event
  // in the thread's queue.
  if (runtime.scenario.eventsStart == EventsStart::afterCreateController) startEvents();
  return S_OK;
}

// Controller

HRESULT STDMETHODCALLTYPE controllerPutBounds(ComObject*, RECT bounds) {
  const CallScope scope("Controller.put_Bounds");
  log(scope.method() + " left=" + std::to_string(bounds.left) +
      " top=" + std::to_string(bounds.top) + " right=" + std::to_string(bounds.right) +
      " bottom=" + std::to_string(bounds.bottom));
  // Kept so that get_Bounds can return it; before the first call the rectangle is all zeros.
  state().bounds = bounds;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controllerGetBounds(ComObject*, RECT* bounds) {
  return giveValue("Controller.get_Bounds", state().bounds, bounds);
}

HRESULT STDMETHODCALLTYPE controllerMoveFocus(ComObject*, int32_t reason) {
  // The reason is logged as the number passed; no focus is moved.
  const CallScope scope("Controller.MoveFocus");
  log(scope.method() + " reason=" + std::to_string(reason));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controllerAddAcceleratorKeyPressed(ComObject*, IUnknown* handler,
                                                             EventRegistrationToken* token) {
  return addHandler("Controller.add_AcceleratorKeyPressed", handler, kAcceleratorKeyPressedHandler,
                    state().acceleratorKeyHandlers, token);
}

HRESULT STDMETHODCALLTYPE controllerNotifyParentWindowPositionChanged(ComObject*) {
  const CallScope scope("Controller.NotifyParentWindowPositionChanged");
  log(scope.method());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controllerGetCoreWebView2(ComObject*, ComObject** webView) {
  // Every call hands out the same web view with one more reference, which the caller has to
  // release; one it keeps is seen in the at-exit line.
  const CallScope scope("Controller.get_CoreWebView2");
  log(scope.method());
  if (!scope.outPointerValid(webView)) return E_POINTER;
  ComObject& object = webViewObject();
  ++object.references;
  *webView = &object;
  return S_OK;
}

// WebView

HRESULT STDMETHODCALLTYPE webViewGetSettings(ComObject*, ComObject** settings) {
  // Not const, unlike most scopes here, since leaveLastError changes it.
  CallScope scope("WebView.get_Settings");
  log(scope.method());
  // Takes effect when the scope ends, so the scenario's value is left even if the call returns
  // E_POINTER.
  scope.leaveLastError(state().scenario.getSettingsLastError);
  if (!scope.outPointerValid(settings)) return E_POINTER;
  ComObject& object = settingsObject();
  ++object.references;
  *settings = &object;
  return S_OK;
}

// Called by both ways of navigating. Events start with the first navigation alone, and only if the
// scenario wants them then; later navigations just leave the flag set.
void navigationStarted() {
  DoubleState& runtime = state();
  const bool first = !runtime.navigated;
  runtime.navigated = true;
  if (first && runtime.scenario.eventsStart == EventsStart::afterNavigate) startEvents();
}

HRESULT STDMETHODCALLTYPE webViewNavigate(ComObject*, LPCWSTR uri) {
  const CallScope scope("WebView.Navigate");
  log(scope.method() + " uri=" + jsonQuotedOrNull(uri));
  // A null address leaves the source as it was, but the call still counts as a navigation and may
  // start the events.
  if (uri) state().source = uri;
  navigationStarted();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webViewNavigateToString(ComObject*, LPCWSTR htmlContent) {
  const CallScope scope("WebView.NavigateToString");
  log(scope.method() + " htmlContent=" + jsonQuotedOrNull(htmlContent));
  // A page given as a string has no address of its own, so messages from it report about:blank.
  state().source = L"about:blank";
  navigationStarted();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webViewAddNavigationCompleted(ComObject*, IUnknown* handler,
                                                        EventRegistrationToken* token) {
  return addHandler("WebView.add_NavigationCompleted", handler, kNavigationCompletedHandler,
                    state().navigationCompletedHandlers, token);
}

HRESULT STDMETHODCALLTYPE webViewAddPermissionRequested(ComObject*, IUnknown* handler,
                                                        EventRegistrationToken* token) {
  return addHandler("WebView.add_PermissionRequested", handler, kPermissionRequestedHandler,
                    state().permissionHandlers, token);
}

HRESULT STDMETHODCALLTYPE webViewAddScriptToExecuteOnDocumentCreated(ComObject*, LPCWSTR javaScript,
                                                                     IUnknown* handler) {
  // The script is only logged. The handler is never called, so its presence is noted without
  // checking its IIDs.
  const CallScope scope("WebView.AddScriptToExecuteOnDocumentCreated");
  log(scope.method() + " javaScript=" + jsonQuotedOrNull(javaScript) +
      " handler=" + std::string(presence(handler)));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webViewExecuteScript(ComObject*, LPCWSTR javaScript, IUnknown* handler) {
  // Nothing runs the script: the log line is how a test sees which reply the program sent to the
  // page.
  const CallScope scope("WebView.ExecuteScript");
  log(scope.method() + " javaScript=" + jsonQuotedOrNull(javaScript) +
      " handler=" + std::string(presence(handler)));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webViewPostWebMessageAsString(ComObject*, LPCWSTR webMessageAsString) {
  const CallScope scope("WebView.PostWebMessageAsString");
  log(scope.method() + " webMessageAsString=" + jsonQuotedOrNull(webMessageAsString));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webViewAddWebMessageReceived(ComObject*, IUnknown* handler,
                                                       EventRegistrationToken* token) {
  return addHandler("WebView.add_WebMessageReceived", handler, kWebMessageReceivedHandler,
                    state().webMessageHandlers, token);
}

HRESULT STDMETHODCALLTYPE webViewAddWebResourceRequested(ComObject*, IUnknown* handler,
                                                         EventRegistrationToken* token) {
  return addHandler("WebView.add_WebResourceRequested", handler, kWebResourceRequestedHandler,
                    state().webResourceHandlers, token);
}

// Settings

HRESULT STDMETHODCALLTYPE settingsPutAreDevToolsEnabled(ComObject*, BOOL enabled) {
  // Returns S_OK whatever the scenario says; a failure is played through the last-error value that
  // the scope leaves behind.
  CallScope scope("Settings.put_AreDevToolsEnabled");
  log(scope.method() + " value=" + std::to_string(enabled));
  scope.leaveLastError(state().scenario.devToolsLastError);
  state().devToolsEnabled = enabled;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE settingsPutAreDefaultContextMenusEnabled(ComObject*, BOOL enabled) {
  CallScope scope("Settings.put_AreDefaultContextMenusEnabled");
  // Writes the BOOL as the number passed, so a TRUE given as anything but 1 can be told from a
  // proper one.
  log(scope.method() + " value=" + std::to_string(enabled));
  scope.leaveLastError(state().scenario.contextMenusLastError);
  state().contextMenusEnabled = enabled;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE settingsGetAreDevToolsEnabled(ComObject*, BOOL* enabled) {
  return giveValue("Settings.get_AreDevToolsEnabled", state().devToolsEnabled, enabled);
}

HRESULT STDMETHODCALLTYPE settingsGetAreDefaultContextMenusEnabled(ComObject*, BOOL* enabled) {
  return giveValue("Settings.get_AreDefaultContextMenusEnabled", state().contextMenusEnabled, enabled);
}

// WebMessageReceivedEventArgs

HRESULT STDMETHODCALLTYPE webMessageGetSource(ComObject*, LPWSTR* value) {
  // Answers with the source at the time of the call, not at the time of the event: a Navigate from
  // within a handler changes it. The caller owns the string and has to free it with CoTaskMemFree.
  const CallScope scope("WebMessageReceivedEventArgs.get_Source");
  log(scope.method());
  if (!scope.outPointerValid(value)) return E_POINTER;
  *value = handOut(state().source, scope.method());
  return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE webMessageGetWebMessageAsJson(ComObject* self, LPWSTR* value) {
  const CallScope scope("WebMessageReceivedEventArgs.get_WebMessageAsJson");
  log(scope.method());
  if (!scope.outPointerValid(value)) return E_POINTER;
  const auto& args = *static_cast<WebMessageArgs*>(self);
  // A string becomes a JSON string, quoted as UTF-8 and converted back to UTF-16, with an empty
  // JSON string if that conversion fails. Any other value already has its JSON in text.
  const std::wstring json =
      args.isString ? wideFromUtf8(jsonQuoted(args.text)).value_or(L"\"\"") : args.text;
  *value = handOut(json, scope.method());
  return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE webMessageTryGetWebMessageAsString(ComObject* self, LPWSTR* value) {
  const CallScope scope("WebMessageReceivedEventArgs.TryGetWebMessageAsString");
  log(scope.method());
  if (!scope.outPointerValid(value)) return E_POINTER;
  const auto& args = *static_cast<WebMessageArgs*>(self);
  // Follows WebView2's contract for a message that is not a string: E_INVALIDARG and a null
  // result, so there is nothing to free.
  if (!args.isString) {
    *value = nullptr;
    return E_INVALIDARG;
  }
  *value = handOut(args.text, scope.method());
  return *value ? S_OK : E_OUTOFMEMORY;
}

// PermissionRequestedEventArgs

HRESULT STDMETHODCALLTYPE permissionGetUri(ComObject* self, LPWSTR* uri) {
  // The string is a fresh copy for each call, so each one has to be freed; a missed one appears as
  // a LEAK line with this method's name.
  const CallScope scope("PermissionRequestedEventArgs.get_Uri");
  log(scope.method());
  if (!scope.outPointerValid(uri)) return E_POINTER;
  *uri = handOut(static_cast<PermissionArgs*>(self)->uri, scope.method());
  return *uri ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE permissionGetPermissionKind(ComObject* self, int32_t* kind) {
  return giveValue("PermissionRequestedEventArgs.get_PermissionKind", static_cast<PermissionArgs*>(self)->kind,
                   kind);
}

HRESULT STDMETHODCALLTYPE permissionGetIsUserInitiated(ComObject*, BOOL* userInitiated) {
  return giveValue<BOOL>("PermissionRequestedEventArgs.get_IsUserInitiated", TRUE, userInitiated);
}

HRESULT STDMETHODCALLTYPE permissionGetState(ComObject* self, int32_t* permissionState) {
  return giveValue("PermissionRequestedEventArgs.get_State", static_cast<PermissionArgs*>(self)->state,
                   permissionState);
}

HRESULT STDMETHODCALLTYPE permissionPutState(ComObject* self, int32_t permissionState) {
  const CallScope scope("PermissionRequestedEventArgs.put_State");
  log(scope.method() + " state=" + std::to_string(permissionState));
  // Stored without a range check, so the log and get_State show exactly what the program passed.
  // It belongs to this one event; the next request starts again from 0.
  static_cast<PermissionArgs*>(self)->state = permissionState;
  return S_OK;
}

// NavigationCompletedEventArgs: always a successful navigation.

HRESULT STDMETHODCALLTYPE navigationGetIsSuccess(ComObject*, BOOL* success) {
  return giveValue<BOOL>("NavigationCompletedEventArgs.get_IsSuccess", TRUE, success);
}

HRESULT STDMETHODCALLTYPE navigationGetWebErrorStatus(ComObject*, int32_t* status) {
  // COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
  return giveValue<int32_t>("NavigationCompletedEventArgs.get_WebErrorStatus", 0, status);
}

HRESULT STDMETHODCALLTYPE navigationGetNavigationId(ComObject*, uint64_t* id) {
  // The type is named because 1 alone is an int and would not match the uint64_t pointer.
  return giveValue<uint64_t>("NavigationCompletedEventArgs.get_NavigationId", 1, id);
}

// ---- Vtables: every slot UNEXPECTED unless bound by name below. ----

// Not constexpr: reaching it in a constant evaluation (a misspelt slot name) fails the build.
void slotNameNotInTable() {}

// Turns a method name into its index while compiling: "CreateCoreWebView2Controller" in
// kEnvironment gives 3. A binding therefore needs no hand-counted number.
consteval size_t slotOf(const InterfaceInfo& info, std::string_view name) {
  for (size_t index = 0; index < info.slots.size(); ++index) {
    if (info.slots[index] == name) return index;
  }
  slotNameNotInTable();
  return 0;
}

template <typename Function>
Slot slot(Function* function) {
  // Functions of different signatures share one table as the same pointer type. They are not
  // called through that type: the caller uses the real signature of the method at that index,
  // which the compiler cannot check here.
  return reinterpret_cast<Slot>(function);
}

struct Binding {
  size_t index;
  Slot function;
};

// Expands to one unexpectedSlot per index from 0 up to the last, so the vector's positions match
// the slot names.
template <const InterfaceInfo& info, size_t... indices>
std::vector<Slot> unexpectedSlots(std::index_sequence<indices...>) {
  return {slot(&unexpectedSlot<info, indices>)...};
}

// The order matters: the table is first filled with UNEXPECTED slots, so that none is null, then
// the three IUnknown methods and the bindings overwrite theirs. The size comes from the slot
// names, so each index from slotOf lies inside it.
template <const InterfaceInfo& info>
std::vector<Slot> makeVtable(std::initializer_list<Binding> bindings) {
  std::vector<Slot> table = unexpectedSlots<info>(std::make_index_sequence<info.slots.size()>());
  table[0] = slot(&queryInterface);
  table[1] = slot(&addRef);
  table[2] = slot(&release);
  for (const Binding& binding : bindings) table[binding.index] = binding.function;
  return table;
}

// Built at first use and never destroyed, as the lifelong objects point into it until the process
// ends. The tables are listed in the order of the Vtables members; being of one type, two swapped
// ones would compile and give objects the wrong methods.
const Vtables& vtables() {
  static const Vtables* const tables = new Vtables{
      makeVtable<kEnvironment>({
          {slotOf(kEnvironment, "CreateCoreWebView2Controller"),
           slot(&environmentCreateController)},
      }),
      makeVtable<kController>({
          {slotOf(kController, "put_Bounds"), slot(&controllerPutBounds)},
          {slotOf(kController, "get_Bounds"), slot(&controllerGetBounds)},
          {slotOf(kController, "MoveFocus"), slot(&controllerMoveFocus)},
          {slotOf(kController, "add_AcceleratorKeyPressed"),
           slot(&controllerAddAcceleratorKeyPressed)},
          {slotOf(kController, "NotifyParentWindowPositionChanged"),
           slot(&controllerNotifyParentWindowPositionChanged)},
          {slotOf(kController, "get_CoreWebView2"), slot(&controllerGetCoreWebView2)},
      }),
      makeVtable<kWebView>({
          {slotOf(kWebView, "get_Settings"), slot(&webViewGetSettings)},
          {slotOf(kWebView, "Navigate"), slot(&webViewNavigate)},
          {slotOf(kWebView, "NavigateToString"), slot(&webViewNavigateToString)},
          {slotOf(kWebView, "add_NavigationCompleted"), slot(&webViewAddNavigationCompleted)},
          {slotOf(kWebView, "add_PermissionRequested"), slot(&webViewAddPermissionRequested)},
          {slotOf(kWebView, "AddScriptToExecuteOnDocumentCreated"),
           slot(&webViewAddScriptToExecuteOnDocumentCreated)},
          {slotOf(kWebView, "ExecuteScript"), slot(&webViewExecuteScript)},
          {slotOf(kWebView, "PostWebMessageAsString"), slot(&webViewPostWebMessageAsString)},
          {slotOf(kWebView, "add_WebMessageReceived"), slot(&webViewAddWebMessageReceived)},
          {slotOf(kWebView, "add_WebResourceRequested"), slot(&webViewAddWebResourceRequested)},
      }),
      makeVtable<kSettings>({
          {slotOf(kSettings, "put_AreDevToolsEnabled"), slot(&settingsPutAreDevToolsEnabled)},
          {slotOf(kSettings, "put_AreDefaultContextMenusEnabled"),
           slot(&settingsPutAreDefaultContextMenusEnabled)},
          {slotOf(kSettings, "get_AreDevToolsEnabled"), slot(&settingsGetAreDevToolsEnabled)},
          {slotOf(kSettings, "get_AreDefaultContextMenusEnabled"),
           slot(&settingsGetAreDefaultContextMenusEnabled)},
      }),
      makeVtable<kWebMessageArgs>({
          {slotOf(kWebMessageArgs, "get_Source"), slot(&webMessageGetSource)},
          {slotOf(kWebMessageArgs, "get_WebMessageAsJson"), slot(&webMessageGetWebMessageAsJson)},
          {slotOf(kWebMessageArgs, "TryGetWebMessageAsString"),
           slot(&webMessageTryGetWebMessageAsString)},
      }),
      makeVtable<kPermissionArgs>({
          {slotOf(kPermissionArgs, "get_Uri"), slot(&permissionGetUri)},
          {slotOf(kPermissionArgs, "get_PermissionKind"), slot(&permissionGetPermissionKind)},
          {slotOf(kPermissionArgs, "get_IsUserInitiated"), slot(&permissionGetIsUserInitiated)},
          {slotOf(kPermissionArgs, "get_State"), slot(&permissionGetState)},
          {slotOf(kPermissionArgs, "put_State"), slot(&permissionPutState)},
      }),
      makeVtable<kNavigationArgs>({
          {slotOf(kNavigationArgs, "get_IsSuccess"), slot(&navigationGetIsSuccess)},
          {slotOf(kNavigationArgs, "get_WebErrorStatus"), slot(&navigationGetWebErrorStatus)},
          {slotOf(kNavigationArgs, "get_NavigationId"), slot(&navigationGetNavigationId)},
      }),
  };
  return *tables;
}

// ---- Completions and events, run from the queue window ----

void deliverEnvironment() {
  DoubleState& runtime = state();
  if (runtime.pendingEnvironmentHandlers.empty()) return;
  // The local reference keeps the handler alive through the call after its queue entry is gone.
  // The entry is removed first, so a new request made by the handler is queued behind it and not
  // confused with it.
  const ComPtr<IUnknown> handler = runtime.pendingEnvironmentHandlers.front();
  runtime.pendingEnvironmentHandlers.pop_front();
  const HRESULT status = runtime.scenario.environmentStatus;
  log("completion Environment status=" + hex8(status));
  // On failure the handler gets the status and a null object. The conditional also gives the null
  // the type ComObject*, which invokeHandler needs to form the right signature. No reference is
  // added for the handler: the program has to add its own to keep the environment.
  invokeHandler(handler.Get(), status, FAILED(status) ? nullptr : &environmentObject());
}

void deliverController() {
  DoubleState& runtime = state();
  if (runtime.pendingControllerHandlers.empty()) return;
  const ComPtr<IUnknown> handler = runtime.pendingControllerHandlers.front();
  runtime.pendingControllerHandlers.pop_front();
  // Taken from the scenario when the completion is delivered; the creating call has already
  // returned S_OK by then.
  const HRESULT status = runtime.scenario.controllerStatus;
  log("completion Controller status=" + hex8(status));
  invokeHandler(handler.Get(), status, FAILED(status) ? nullptr : &controllerObject());
}

// Calls every registered handler with (web view, args); lines logged meanwhile carry during=.
void raiseEvent(std::string_view eventName, const std::vector<ComPtr<IUnknown>>& registered,
                ComObject* args) {
  // Takes over the caller's reference to args, also when nobody is registered, so runNextEvent can
  // pass a new object straight in.
  if (registered.empty()) {
    log("UNDELIVERED " + std::string(eventName) + " no handler registered");
  } else {
    const std::vector<ComPtr<IUnknown>> handlers = registered;  // a handler may register another
    // Marks the lines that the handlers cause; the empty name afterwards ends the marking, so
    // lines logged later are not attributed to this event.
    state().log.setDuring(eventName);
    for (const ComPtr<IUnknown>& handler : handlers)
      invokeHandler(handler.Get(), &webViewObject(), args);
    state().log.setDuring("");
  }
  // Drops the reference from creation. This deletes the arguments unless a handler added one of
  // its own, in which case they live until that is released.
  release(args);
}

void runNextEvent() {
  DoubleState& runtime = state();
  if (runtime.nextEvent >= runtime.scenario.events.size()) return;
  // The index moves on before any handler runs, so this event counts as done whatever the handler
  // does.
  const ScenarioEvent& event = runtime.scenario.events[runtime.nextEvent++];
  switch (event.kind) {
    case EventKind::message:
    case EventKind::nonStringMessage:
      log("event WebMessageReceived text=" +
          (event.kind == EventKind::message ? jsonQuoted(event.text) : std::string("null")));
      raiseEvent("WebMessageReceived", runtime.webMessageHandlers,
                 new WebMessageArgs(vtables().webMessageArgs.data(), event));
      break;
    case EventKind::permission:
      log("event PermissionRequested kind=" + std::to_string(event.permissionKind) +
          " uri=" + jsonQuoted(event.text));
      raiseEvent("PermissionRequested", runtime.permissionHandlers,
                 new PermissionArgs(vtables().permissionArgs.data(), event));
      break;
    case EventKind::navigationCompleted:
      log("event NavigationCompleted");
      raiseEvent("NavigationCompleted", runtime.navigationCompletedHandlers,
                 new NavigationArgs(vtables().navigationArgs.data()));
      break;
    case EventKind::close:
      log("event close");
      if (runtime.parentWindow) {
        // Posted like a user's close request, so the window handles it in its own message loop
        // after this event has returned.
        PostMessageW(runtime.parentWindow, WM_CLOSE, 0, 0);
      } else {
        log("UNDELIVERED close no parent window");
      }
      break;
  }
  // Only now: whatever the program queued during this event runs before the next one.
  if (runtime.nextEvent < runtime.scenario.events.size()) post(kRunNextEvent);
}

// Messages other than the three go to DefWindowProcW; the ones sent while the window is being
// created need it, or creation would fail.
LRESULT CALLBACK queueWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kDeliverEnvironment:
      deliverEnvironment();
      return 0;
    case kDeliverController:
      deliverController();
      return 0;
    case kRunNextEvent:
      runNextEvent();
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// ---- Entry points ----

std::optional<std::wstring> environmentVariable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    // An empty variable gives length 0, just like an error, so the error code has to be cleared
    // first for the test below to tell the two apart.
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    // When the value fits, the length excludes the terminator; otherwise it is the size needed
    // including it. A value of 300 characters first returns 301, the buffer grows to 301, and the
    // second round returns 300, which fits. The loop also copes with a value that grows in
    // between.
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
}

// Which of the three cache folders exist below the user-data folder right now.
std::string cachesText(PCWSTR userDataFolder) {
  // Gives "no-folder" for a null folder, "absent" when none exists, else for instance
  // present:"Cache","Code Cache", in the fixed order of the list.
  if (!userDataFolder) return "no-folder";
  std::wstring base = userDataFolder;
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
  base += L"EBWebView\\Default\\";
  std::string present;
  for (const wchar_t* name : {L"Cache", L"Code Cache", L"Service Worker"}) {
    // Tests for existence alone, so a file with one of these names counts as present too.
    if (GetFileAttributesW((base + name).c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    if (!present.empty()) present += ',';
    present += jsonQuoted(name);
  }
  if (present.empty()) return "absent";
  present.insert(0, "present:");
  return present;
}

// How many files lie anywhere below the user-data folder's Purge right now: "absent" without one,
// else "files:<n>".
std::string purgeText(PCWSTR userDataFolder) {
  if (!userDataFolder) return "absent";
  std::wstring purge = userDataFolder;
  if (!purge.empty() && purge.back() != L'\\' && purge.back() != L'/') purge += L'\\';
  purge += L"Purge";
  const DWORD attributes = GetFileAttributesW(purge.c_str());
  // A plain file named Purge is reported as "absent", like a missing one.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return "absent";
  }
  std::size_t files = 0;
  // A list of folders still to visit takes the place of recursion, so deep trees cost no stack.
  // The order of the visits does not matter for a count.
  std::vector<std::wstring> folders{purge};
  while (!folders.empty()) {
    const std::wstring folder = std::move(folders.back());
    folders.pop_back();
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A folder that cannot be listed, or has vanished meanwhile, adds nothing and does not stop
    // the count.
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      // Folders are visited but not counted, so a Purge with only empty folders in it gives
      // "files:0".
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
  // The lambda cannot capture, because EnumThreadWindows takes a plain function pointer; the
  // counter is passed through the LPARAM instead. Returning TRUE goes on to the next window, and
  // only windows whose message was really posted are counted.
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
  // Both exported functions call this before they open a CallScope, as the scope needs uiThread.
  // The log is opened before the scenario is read and the spy registered, since registering may
  // already log a line.
  DoubleState& runtime = state();
  if (runtime.initialised) return;
  runtime.initialised = true;
  runtime.uiThread = GetCurrentThreadId();
  runtime.log.open(environmentVariable(L"LARKON_DOUBLE_LOG").value_or(L""));
  const std::optional<std::wstring> scenarioPath = environmentVariable(L"LARKON_DOUBLE_SCENARIO");
  // Without a scenario file, or with an empty name, the defaults of Scenario stay in force.
  if (scenarioPath && !scenarioPath->empty()) {
    ParsedScenario parsed = loadScenarioFile(*scenarioPath);
    if (parsed.scenario) {
      runtime.scenario = std::move(*parsed.scenario);
    } else {
      runtime.scenarioError = parsed.error;
    }
  }
  // Done before the first environment exists, hence before any string is handed out, so the spy
  // sees each of them being freed.
  registerFreeSpy();
}

HRESULT createEnvironment(PCWSTR browserExecutableFolder, PCWSTR userDataFolder, void* options,
                          IUnknown* handler) {
  const CallScope scope("entry");
  DoubleState& runtime = state();
  // Counting what lies in Purge takes long with a large cache moved there: only for the log.
  if (runtime.log.active()) {
    const std::optional<std::wstring> browserArguments =
        environmentVariable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
    log("entry browserExecutableFolder=" + jsonQuotedOrNull(browserExecutableFolder) +
        " userDataFolder=" + jsonQuotedOrNull(userDataFolder) +
        " environmentOptions=" + std::string(presence(options)) +
        " handler=" + std::string(handlerVerdict(handler, kEnvironmentCompletedHandler)) +
        " WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=" +
        jsonQuotedOrNull(browserArguments ? browserArguments->c_str() : nullptr) +
        " caches=" + cachesText(userDataFolder) + " purge=" + purgeText(userDataFolder));
  }
  // The error comes before every answer of the scenario, so a broken scenario file shows as such
  // and does not pass for a run with default behaviour.
  if (!runtime.scenarioError.empty()) {
    log("SCENARIO-ERROR " + runtime.scenarioError);
    return E_UNEXPECTED;
  }
  // A status other than S_OK is returned before the handler is looked at, and nothing is queued,
  // so no completion follows.
  if (runtime.scenario.entryStatus != S_OK) return runtime.scenario.entryStatus;
  if (!handler) return E_INVALIDARG;
  // Needed before anything is posted, as the completion has no other way to the program.
  if (!ensureQueueWindow()) {
    log("SCENARIO-ERROR the double could not create its message window");
    return E_UNEXPECTED;
  }
  // Has to come before the post below: the close messages then lie ahead of the completion in the
  // same thread's queue.
  if (runtime.scenario.closeBeforeEnvironment) closeCallersWindows();
  runtime.pendingEnvironmentHandlers.emplace_back(handler);
  post(kDeliverEnvironment);
  return S_OK;
}

}  // namespace
}  // namespace webview2_double

// Both entry points end in createEnvironment, so a scenario plays the same way whichever one the
// program or a loader uses.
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
    // The inner block closes this scope, and with it restores the last-error value, before
    // createEnvironment opens its own and reads that value again.
    const CallScope scope("internal");
    log(std::string("internal checkRunningInstance=") + (checkRunningInstance ? "true" : "false") +
        " runtimeType=" + std::to_string(runtimeType) +
        " userDataFolder=" + jsonQuotedOrNull(userDataFolder) +
        " environmentOptions=" + std::string(presence(environmentOptions)) +
        " handler=" + std::string(handlerVerdict(handler, kEnvironmentCompletedHandler)));
  }
  // This entry has no browser folder parameter, so the "entry" line that follows the "internal"
  // one shows it as null.
  return createEnvironment(nullptr, userDataFolder, environmentOptions, handler);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // reserved != null: the process is ending (not a FreeLibrary, which the pinned DLL never gets).
  if (reason == DLL_PROCESS_DETACH && reserved) {
    // The references are reported first, then the strings; both read the state that is never
    // destroyed, so it is still valid this late.
    webview2_double::reportReferencesAtExit();
    webview2_double::reportLeaksAtExit();
  }
  return TRUE;
}
