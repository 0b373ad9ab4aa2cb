#include "double/event_args.h"

namespace webview2_double {

namespace {

struct WebMessageArgs : ComObject {
  WebMessageArgs(const Slot* table, const ScenarioEvent& event)
      : ComObject(table, kWebMessageArgs,
                  [](ComObject* self) { delete static_cast<WebMessageArgs*>(self); }),
        isString(event.kind == EventKind::message),
        text(event.text) {}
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
  int32_t state = 0;  // COREWEBVIEW2_PERMISSION_STATE_DEFAULT
};

struct NavigationArgs : ComObject {
  explicit NavigationArgs(const Slot* table)
      : ComObject(table, kNavigationArgs,
                  [](ComObject* self) { delete static_cast<NavigationArgs*>(self); }) {}
};

// WebMessageReceivedEventArgs

HRESULT STDMETHODCALLTYPE webMessageGetSource(ComObject*, LPWSTR* value) {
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
  if (!args.isString) {
    *value = nullptr;
    return E_INVALIDARG;
  }
  *value = handOut(args.text, scope.method());
  return *value ? S_OK : E_OUTOFMEMORY;
}

// PermissionRequestedEventArgs

HRESULT STDMETHODCALLTYPE permissionGetUri(ComObject* self, LPWSTR* uri) {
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
  return giveValue<uint64_t>("NavigationCompletedEventArgs.get_NavigationId", 1, id);
}

const std::vector<Slot>& webMessageArgsVtable() {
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

}  // namespace

ComObject* makeWebMessageArgs(const ScenarioEvent& event) {
  return new WebMessageArgs(webMessageArgsVtable().data(), event);
}

ComObject* makePermissionArgs(const ScenarioEvent& event) {
  return new PermissionArgs(permissionArgsVtable().data(), event);
}

ComObject* makeNavigationArgs() { return new NavigationArgs(navigationArgsVtable().data()); }

}  // namespace webview2_double
