#pragma once
// The double's process-wide state (the scenario, the log, what the program registered and set),
// with the checks and formatting that every slot shares.
#include <windows.h>

#include <eventtoken.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "double/scenario_log.h"

namespace webview2_double {

using Microsoft::WRL::ComPtr;

using Slot = void (*)();
struct ComObject;

// HRESULT_FROM_WIN32(ERROR_INVALID_STATE): what a closed web view's and controller's calls return.
constexpr HRESULT kInvalidState = static_cast<HRESULT>(0x8007139F);

// What one successful start of the entry point made, numbered by that start (entry call n makes
// browser n): the environment, and once asked for them its controller, web view and settings,
// with the handlers the program registered on them.
struct Browser {
  uint32_t number = 0;
  ComObject* environment = nullptr;
  ComObject* controller = nullptr;
  ComObject* webView = nullptr;
  ComObject* settings = nullptr;
  // Its browser process ended (a process-failed event of kind 0) or the program closed its
  // controller: the program may only Close and Release its objects from then on.
  bool closed = false;

  std::vector<ComPtr<IUnknown>> webMessageHandlers;
  std::vector<ComPtr<IUnknown>> permissionHandlers;
  std::vector<ComPtr<IUnknown>> webResourceHandlers;
  std::vector<ComPtr<IUnknown>> navigationCompletedHandlers;
  std::vector<ComPtr<IUnknown>> processFailedHandlers;
  std::vector<ComPtr<IUnknown>> acceleratorKeyHandlers;
  std::vector<ComPtr<IUnknown>> newBrowserVersionHandlers;
};

struct HandedOutString {
  std::string method;
  std::string text;
};

// Strings handed out with CoTaskMemAlloc and not yet freed; the malloc spy removes them. While
// the double reads a string the caller hands out, the spy also notes each block CoTaskMemAlloc
// gives.
struct StringTracker {
  std::mutex mutex;
  std::map<void*, HandedOutString> live;
  bool spyActive = false;
  bool watchingAllocations = false;
  std::set<void*> allocatedMeanwhile;
};

struct DoubleState {
  DWORD uiThread = 0;
  bool initialised = false;
  CallLog log;
  Scenario scenario;
  std::string scenarioError;
  HWND messageWindow = nullptr;
  StringTracker strings;

  uint32_t starts = 0;  // entry calls so far
  std::deque<std::pair<uint32_t, ComPtr<IUnknown>>> pendingEnvironmentHandlers;  // with their start
  std::deque<std::pair<Browser*, ComPtr<IUnknown>>> pendingControllerHandlers;
  std::vector<Browser*> browsers;  // never destroyed, like their objects
  HWND parentWindow = nullptr;
  bool eventsStarted = false;
  bool navigated = false;
  bool waitingForNavigate = false;  // the next event comes after the next Navigate
  size_t nextEvent = 0;
  std::wstring source = L"about:blank";
  std::wstring availableVersion = L"120.0.2210.91";  // what the version export reports
  int64_t nextToken = 1;
  RECT bounds{};
  BOOL contextMenusEnabled = TRUE;
  BOOL devToolsEnabled = TRUE;

  std::vector<const ComObject*> objectsMade;  // in the order the caller first got them
};

// Never destroyed: the malloc spy and the exit-time leak report run after static destruction may
// have begun.
DoubleState& state();

void log(std::string_view line);

HINSTANCE moduleHandle();

// Formatting
std::string hex8(HRESULT status);
std::string windowText(HWND window);
std::string guidText(const GUID& id);
std::string_view presence(const void* pointer);

// ---- Per-call checks ----

// The object's name in the log: its interface's, and "#<n>" after it for browser n from 2 on.
std::string objectName(const ComObject* self);

// Every slot runs inside one: it checks the thread, keeps the caller's last-error value intact
// (the program judges the settings calls by it) and leaves a scenario's value on the way out.
// Given the object called, it also checks that the caller may call it: an object of a closed
// browser takes only Close and Release, and an object the caller has released all its references
// to takes nothing.
class CallScope {
 public:
  explicit CallScope(std::string method) : method_(std::move(method)), lastError_(GetLastError()) {
    if (GetCurrentThreadId() != state().uiThread) log("VIOLATION wrong thread in " + method_);
  }
  CallScope(const ComObject* self, std::string_view method);
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  ~CallScope() { SetLastError(lastError_); }

  const std::string& method() const { return method_; }
  // The call is on an object of a closed browser (logged): it fails with kInvalidState.
  bool refused() const { return refused_; }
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
  bool refused_ = false;
};

std::string_view handlerVerdict(IUnknown* handler, const IID& expected);

// Calls a slot of an object the program gave us.
template <typename... Arguments>
HRESULT callSlot(IUnknown* object, size_t slot, Arguments... arguments) {
  using Method = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Arguments...);
  const Slot* const vtable = *reinterpret_cast<const Slot* const*>(object);
  return reinterpret_cast<Method>(vtable[slot])(object, arguments...);
}

// Calls slot 3 (Invoke) of a handler the program gave us.
template <typename... Arguments>
HRESULT invokeHandler(IUnknown* handler, Arguments... arguments) {
  return callSlot(handler, 3, arguments...);
}

// A CoTaskMemAlloc'ed copy, tracked until the program frees it.
LPWSTR handOut(std::wstring_view text, const std::string& method);

// Registers an event handler: logs the call with the handler's verdict and keeps a reference.
HRESULT addHandler(const ComObject* self, std::string_view method, IUnknown* handler, const IID& expected,
                   std::vector<ComPtr<IUnknown>>& handlers, EventRegistrationToken* token);

// A getter's answer: logs the call, then hands out the value.
template <typename Value>
HRESULT giveValue(const ComObject* self, std::string_view method, Value value, Value* out) {
  const CallScope scope(self, method);
  log(scope.method());
  if (scope.refused()) return kInvalidState;
  if (!scope.outPointerValid(out)) return E_POINTER;
  *out = value;
  return S_OK;
}

// A simple call: logs it with `details`, then succeeds (kInvalidState on a closed browser).
HRESULT logCall(const ComObject* self, std::string_view method, std::string_view details = {});

// The malloc spy sees every CoTaskMemFree, so it can tell which handed-out strings were freed.
void registerFreeSpy();
// At process exit: what the caller still holds, and the strings it never freed.
void reportReferencesAtExit();
void reportLeaksAtExit();

}  // namespace webview2_double
