/*
 * Implements a browser's settings object as four property methods over two flags kept in the
 * shared state(). The setters log the call, then store the flag unless the call is refused; the
 * getters hand theirs to giveValue. settingsVtable places the methods by name, and settingsOf
 * builds the object on first use.
 */
#include "double/settings.h"

namespace webview2_double {

namespace {

HRESULT STDMETHODCALLTYPE settingsPutAreDevToolsEnabled(ComObject* self, BOOL enabled) {
  CallScope scope(self, "put_AreDevToolsEnabled");
  // Logged before the refusal check, so refused calls show up in the log too.
  log(scope.method() + " value=" + std::to_string(enabled));
  if (scope.refused()) return kInvalidState;
  // A refused call has returned by now, so it touches neither this value nor the flag.
  scope.leaveLastError(state().scenario.devToolsLastError);
  state().devToolsEnabled = enabled;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE settingsPutAreDefaultContextMenusEnabled(ComObject* self, BOOL enabled) {
  CallScope scope(self, "put_AreDefaultContextMenusEnabled");
  log(scope.method() + " value=" + std::to_string(enabled));
  if (scope.refused()) return kInvalidState;
  scope.leaveLastError(state().scenario.contextMenusLastError);
  state().contextMenusEnabled = enabled;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE settingsGetAreDevToolsEnabled(ComObject* self, BOOL* enabled) {
  return giveValue(self, "get_AreDevToolsEnabled", state().devToolsEnabled, enabled);
}

HRESULT STDMETHODCALLTYPE settingsGetAreDefaultContextMenusEnabled(ComObject* self, BOOL* enabled) {
  return giveValue(self, "get_AreDefaultContextMenusEnabled", state().contextMenusEnabled, enabled);
}

const std::vector<Slot>& settingsVtable() {
  // Built on the first call and never deleted, so objects pointing at the table stay valid during
  // static destruction at exit.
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

ComObject& settingsOf(Browser& browser) {
  // Later calls for the same browser return the same object.
  if (!browser.settings) browser.settings = makeLifelongObject(settingsVtable(), kSettings, browser);
  return *browser.settings;
}

}  // namespace webview2_double
