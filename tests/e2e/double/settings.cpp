#include "double/settings.h"

namespace webview2_double {

namespace {

HRESULT STDMETHODCALLTYPE settingsPutAreDevToolsEnabled(ComObject*, BOOL enabled) {
  CallScope scope("Settings.put_AreDevToolsEnabled");
  log(scope.method() + " value=" + std::to_string(enabled));
  scope.leaveLastError(state().scenario.devToolsLastError);
  state().devToolsEnabled = enabled;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE settingsPutAreDefaultContextMenusEnabled(ComObject*, BOOL enabled) {
  CallScope scope("Settings.put_AreDefaultContextMenusEnabled");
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

const std::vector<Slot>& settingsVtable() {
  static const std::vector<Slot>* const table = new std::vector<Slot>(makeVtable<kSettings>({
      {slotOf(kSettings, "put_AreDevToolsEnabled"), slot(&settingsPutAreDevToolsEnabled)},
      {slotOf(kSettings, "put_AreDefaultContextMenusEnabled"),
       slot(&settingsPutAreDefaultContextMenusEnabled)},
      {slotOf(kSettings, "get_AreDevToolsEnabled"), slot(&settingsGetAreDevToolsEnabled)},
      {slotOf(kSettings, "get_AreDefaultContextMenusEnabled"),
       slot(&settingsGetAreDefaultContextMenusEnabled)},
  }));
  return *table;
}

}  // namespace

ComObject& settingsObject() {
  static ComObject* const object = makeLifelongObject(settingsVtable(), kSettings);
  return *object;
}

}  // namespace webview2_double
