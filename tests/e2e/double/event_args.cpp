/*
 * Makes the argument objects that the double passes to the program's event handlers, for web
 * messages, permission requests, completed navigations and failed processes. Each make function
 * copies what it needs from the scenario event into a ComObject subclass and pairs it with a
 * vtable built once from the slot functions here. The slot functions cast the ComObject pointer
 * back to the subclass, so a table must be used only with the type it was written for. Strings go
 * out through handOut, which tracks them until the program frees them, and plain values mostly go
 * through giveValue.
 */
#include "double/event_args.h"

namespace webview2_double {

namespace {

// The function given to the base casts back to this type before deleting, so that the wstring
// member is destroyed too. The other argument types here do the same.
struct WebMessageArgs : ComObject {
  WebMessageArgs(const Slot* table, const ScenarioEvent& event)
      : ComObject(table, kWebMessageArgs,
                  [](ComObject* self) { delete static_cast<WebMessageArgs*>(self); }),
        isString(event.kind == EventKind::message),
        text(event.text) {}
  // True for an event of kind message. For other kinds the text is taken to be JSON already and
  // must not be quoted again.
  bool isString;
  std::wstring text;  // the string, or the JSON of a value that is not one
};

struct PermissionArgs : ComObject {
  PermissionArgs(const Slot* table, const ScenarioEvent& event)
      : ComObject(table, kPermissionArgs,
                  [](ComObject* self) { delete static_cast<PermissionArgs*>(self); }),
        kind(event.permissionKind),
        uri(event.text) {}
  int32_t kind;
  std::wstring uri;
  // put_State overwrites this and get_State reads it back, so until the program decides it sees
  // the default.
  int32_t state = 0;  // COREWEBVIEW2_PERMISSION_STATE_DEFAULT
};

struct NavigationArgs : ComObject {
  explicit NavigationArgs(const Slot* table)
      : ComObject(table, kNavigationArgs,
                  [](ComObject* self) { delete static_cast<NavigationArgs*>(self); }) {}
};

// With a reason and an exit code it offers the second interface too, as one object.
struct ProcessFailedArgs : ComObject {
  // The interface is chosen by the same test that makeProcessFailedArgs uses to choose the table.
  // The two must agree, or the object's described interface would not match its slots.
  ProcessFailedArgs(const Slot* table, const ScenarioEvent& event)
      : ComObject(table, event.reasonAndExitCode ? kProcessFailedArgs2 : kProcessFailedArgs,
                  [](ComObject* self) { delete static_cast<ProcessFailedArgs*>(self); }),
        kind(event.permissionKind),
        reasonAndExitCode(event.reasonAndExitCode) {}
  // Filled from the event's permissionKind, a field that scenario events use for permission
  // requests and process failures alike.
  int32_t kind;
  std::optional<std::pair<int32_t, int32_t>> reasonAndExitCode;
};

// WebMessageReceivedEventArgs

HRESULT STDMETHODCALLTYPE webMessageGetSource(ComObject* self, LPWSTR* value) {
  const CallScope scope(self, "get_Source");
  log(scope.method());
  if (!scope.outPointerValid(value)) return E_POINTER;
  *value = handOut(state().source, scope.method());
  // handOut gives null when the allocation fails, and the caller then gets E_OUTOFMEMORY with a
  // null string. On success the program owns the block and must free it with CoTaskMemFree.
  return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE webMessageGetWebMessageAsJson(ComObject* self, LPWSTR* value) {
  const CallScope scope(self, "get_WebMessageAsJson");
  log(scope.method());
  if (!scope.outPointerValid(value)) return E_POINTER;
  const auto& args = *static_cast<WebMessageArgs*>(self);
  // A string message is turned into a JSON string, so the text hi comes out as "hi" with its
  // quotes, while a value such as {"a":1} passes unchanged. jsonQuoted works in UTF-8, hence the
  // conversion back to wide text; if that fails, the answer is an empty JSON string.
  const std::wstring json =
      args.isString ? wideFromUtf8(jsonQuoted(args.text)).value_or(L"\"\"") : args.text;
  *value = handOut(json, scope.method());
  return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE webMessageTryGetWebMessageAsString(ComObject* self, LPWSTR* value) {
  const CallScope scope(self, "TryGetWebMessageAsString");
  log(scope.method());
  if (!scope.outPointerValid(value)) return E_POINTER;
  const auto& args = *static_cast<WebMessageArgs*>(self);
  // A message that is not a string has no string form: the program gets E_INVALIDARG and a null
  // pointer, and is expected to read the JSON instead. Nothing is allocated in this case.
  if (!args.isString) {
    *value = nullptr;
    return E_INVALIDARG;
  }
  *value = handOut(args.text, scope.method());
  return *value ? S_OK : E_OUTOFMEMORY;
}

// PermissionRequestedEventArgs

HRESULT STDMETHODCALLTYPE permissionGetUri(ComObject* self, LPWSTR* uri) {
  const CallScope scope(self, "get_Uri");
  log(scope.method());
  if (!scope.outPointerValid(uri)) return E_POINTER;
  *uri = handOut(static_cast<PermissionArgs*>(self)->uri, scope.method());
  return *uri ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE permissionGetPermissionKind(ComObject* self, int32_t* kind) {
  return giveValue(self, "get_PermissionKind", static_cast<PermissionArgs*>(self)->kind,
                   kind);
}

HRESULT STDMETHODCALLTYPE permissionGetIsUserInitiated(ComObject* self, BOOL* userInitiated) {
  return giveValue<BOOL>(self, "get_IsUserInitiated", TRUE, userInitiated);
}

HRESULT STDMETHODCALLTYPE permissionGetState(ComObject* self, int32_t* permissionState) {
  return giveValue(self, "get_State", static_cast<PermissionArgs*>(self)->state,
                   permissionState);
}

HRESULT STDMETHODCALLTYPE permissionPutState(ComObject* self, int32_t permissionState) {
  const CallScope scope(self, "put_State");
  log(scope.method() + " state=" + std::to_string(permissionState));
  // The value is stored without a range check; the log line above shows exactly what the program
  // sent.
  static_cast<PermissionArgs*>(self)->state = permissionState;
  return S_OK;
}

// NavigationCompletedEventArgs: always a successful navigation.

HRESULT STDMETHODCALLTYPE navigationGetIsSuccess(ComObject* self, BOOL* success) {
  return giveValue<BOOL>(self, "get_IsSuccess", TRUE, success);
}

HRESULT STDMETHODCALLTYPE navigationGetWebErrorStatus(ComObject* self, int32_t* status) {
  // COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
  return giveValue<int32_t>(self, "get_WebErrorStatus", 0, status);
}

HRESULT STDMETHODCALLTYPE navigationGetNavigationId(ComObject* self, uint64_t* id) {
  // The type is spelled out because the literal 1 is an int, which would conflict with uint64_t*
  // when the template deduces Value.
  return giveValue<uint64_t>(self, "get_NavigationId", 1, id);
}

// ProcessFailedEventArgs and ProcessFailedEventArgs2. A runtime older than the second interface
// refuses it, as the scenario says: that refusal is no fault of the caller's.

HRESULT STDMETHODCALLTYPE processFailedQueryInterface(ComObject* self, REFIID iid, void** out) {
  // Both process-failed tables use this function, so whether the second interface is offered
  // depends on the object's data, not on its table.
  const bool offersSecond = static_cast<ProcessFailedArgs*>(self)->reasonAndExitCode.has_value();
  if (iid == kProcessFailedArgs.iid || iid == kProcessFailedArgs2.iid) {
    const CallScope scope(self, "QueryInterface");
    if (!scope.outPointerValid(out)) return E_POINTER;
    const bool second = iid == kProcessFailedArgs2.iid;
    log(scope.method() + (second ? " ProcessFailedEventArgs2" : " ProcessFailedEventArgs") +
        (second && !offersSecond ? " not-offered" : ""));
    // The refusal clears the out-pointer, as COM requires, and is logged as "not-offered" rather
    // than as a violation.
    if (second && !offersSecond) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // The caller receives a reference of its own and must release it. Both interface ids give the
    // same pointer, because the second interface extends the first and its table begins with the
    // same slots.
    ++self->references;
    *out = self;
    return S_OK;
  }
  // Other ids, IUnknown among them, take the shared path.
  return queryInterface(self, iid, out);
}

HRESULT STDMETHODCALLTYPE processFailedGetKind(ComObject* self, int32_t* kind) {
  return giveValue(self, "get_ProcessFailedKind", static_cast<ProcessFailedArgs*>(self)->kind, kind);
}

HRESULT STDMETHODCALLTYPE processFailedGetReason(ComObject* self, int32_t* reason) {
  // The optional is read without a check, here and in get_Exitcode's slot below. That holds
  // because these two slots exist only in the second interface's table, which an object gets only
  // when its event carries the pair.
  return giveValue(self, "get_Reason", static_cast<ProcessFailedArgs*>(self)->reasonAndExitCode->first, reason);
}

HRESULT STDMETHODCALLTYPE processFailedGetExitCode(ComObject* self, int32_t* exitCode) {
  return giveValue(self, "get_ExitCode", static_cast<ProcessFailedArgs*>(self)->reasonAndExitCode->second,
                   exitCode);
}

const std::vector<Slot>& webMessageArgsVtable() {
  // Kept for the life of the process, since argument objects point into the vector's storage and
  // the program may hold on to one past its event.
  static const std::vector<Slot>* const table = new std::vector<Slot>(makeVtable<kWebMessageArgs>({
      {slotOf(kWebMessageArgs, "get_Source"), slot(&webMessageGetSource)},
      {slotOf(kWebMessageArgs, "get_WebMessageAsJson"), slot(&webMessageGetWebMessageAsJson)},
      {slotOf(kWebMessageArgs, "TryGetWebMessageAsString"),
       slot(&webMessageTryGetWebMessageAsString)},
  }));
  return *table;
}

const std::vector<Slot>& permissionArgsVtable() {
  static const std::vector<Slot>* const table = new std::vector<Slot>(makeVtable<kPermissionArgs>({
      {slotOf(kPermissionArgs, "get_Uri"), slot(&permissionGetUri)},
      {slotOf(kPermissionArgs, "get_PermissionKind"), slot(&permissionGetPermissionKind)},
      {slotOf(kPermissionArgs, "get_IsUserInitiated"), slot(&permissionGetIsUserInitiated)},
      {slotOf(kPermissionArgs, "get_State"), slot(&permissionGetState)},
      {slotOf(kPermissionArgs, "put_State"), slot(&permissionPutState)},
  }));
  return *table;
}

const std::vector<Slot>& navigationArgsVtable() {
  static const std::vector<Slot>* const table = new std::vector<Slot>(makeVtable<kNavigationArgs>({
      {slotOf(kNavigationArgs, "get_IsSuccess"), slot(&navigationGetIsSuccess)},
      {slotOf(kNavigationArgs, "get_WebErrorStatus"), slot(&navigationGetWebErrorStatus)},
      {slotOf(kNavigationArgs, "get_NavigationId"), slot(&navigationGetNavigationId)},
  }));
  return *table;
}

const std::vector<Slot>& processFailedArgsVtable() {
  // For events without a reason and exit code: this table has no slots for them, and a query for
  // the second interface is refused.
  static const std::vector<Slot>* const table = new std::vector<Slot>(makeVtable<kProcessFailedArgs>({
      {slotOf(kProcessFailedArgs, "QueryInterface"), slot(&processFailedQueryInterface)},
      {slotOf(kProcessFailedArgs, "get_ProcessFailedKind"), slot(&processFailedGetKind)},
  }));
  return *table;
}

const std::vector<Slot>& processFailedArgs2Vtable() {
  // Repeats the first interface's two entries, so an object with this table also serves callers
  // that know just the older interface.
  static const std::vector<Slot>* const table = new std::vector<Slot>(makeVtable<kProcessFailedArgs2>({
      {slotOf(kProcessFailedArgs2, "QueryInterface"), slot(&processFailedQueryInterface)},
      {slotOf(kProcessFailedArgs2, "get_ProcessFailedKind"), slot(&processFailedGetKind)},
      {slotOf(kProcessFailedArgs2, "get_Reason"), slot(&processFailedGetReason)},
      {slotOf(kProcessFailedArgs2, "get_ExitCode"), slot(&processFailedGetExitCode)},
  }));
  return *table;
}

}  // namespace

ComObject* makeProcessFailedArgs(const ScenarioEvent& event) {
  // An event with the pair (1, 5) gets the larger table, where get_Reason gives 1 and get_ExitCode
  // gives 5; an event without a pair gets the smaller one.
  return new ProcessFailedArgs(
      (event.reasonAndExitCode ? processFailedArgs2Vtable() : processFailedArgsVtable()).data(), event);
}

ComObject* makeWebMessageArgs(const ScenarioEvent& event) {
  return new WebMessageArgs(webMessageArgsVtable().data(), event);
}

ComObject* makePermissionArgs(const ScenarioEvent& event) {
  return new PermissionArgs(permissionArgsVtable().data(), event);
}

// Takes no event, since its getters answer with fixed values: success, error status 0 and
// navigation id 1.
ComObject* makeNavigationArgs() { return new NavigationArgs(navigationArgsVtable().data()); }

}  // namespace webview2_double
