/*
 * Implements the web view as a table of functions that log what the program calls. The getters run
 * under a CallScope of their own, plain calls go through logCall, and handler registrations go
 * through addHandler with the browser's list for that event. The two navigation calls store the
 * source that get_Source hands back, then start or resume the scripted events through
 * navigationStarted. webViewOf joins the table to a browser the first time its web view is asked
 * for.
 */
#include "double/web_view.h"

#include "double/event_queue.h"
#include "double/settings.h"

namespace webview2_double {

namespace {

// The call is logged before the refusal test, so a refused call still leaves its line. The
// scripted last error is applied only to an accepted call, and ahead of the pointer check.
HRESULT STDMETHODCALLTYPE webViewGetSettings(ComObject* self, ComObject** settings) {
  CallScope scope(self, "get_Settings");
  log(scope.method());
  if (scope.refused()) return kInvalidState;
  scope.leaveLastError(state().scenario.getSettingsLastError);
  if (!scope.outPointerValid(settings)) return E_POINTER;
  *settings = handedOut(settingsOf(*self->browser));
  return S_OK;
}

// Hands out the source text under the method's name. A null result from handOut becomes
// E_OUTOFMEMORY.
HRESULT STDMETHODCALLTYPE webViewGetSource(ComObject* self, LPWSTR* uri) {
  const CallScope scope(self, "get_Source");
  log(scope.method());
  if (scope.refused()) return kInvalidState;
  if (!scope.outPointerValid(uri)) return E_POINTER;
  *uri = handOut(state().source, scope.method());
  return *uri ? S_OK : E_OUTOFMEMORY;
}

// Both navigation calls end here, after the source is stored. Only the first navigation can start
// the events, and only when the scenario has them begin after it.
void navigationStarted() {
  DoubleState& runtime = state();
  const bool first = !runtime.navigated;
  runtime.navigated = true;
  if (first && runtime.scenario.eventsStart == EventsStart::afterNavigate) startEvents();
  // Clearing the flag before posting means a second navigation posts no extra kRunNextEvent unless
  // something has set the flag again.
  if (runtime.waitingForNavigate) {
    runtime.waitingForNavigate = false;
    post(kRunNextEvent);
  }
}

// A status other than S_OK returns before the source or the events are touched. A null uri keeps
// the old source but still counts as a navigation.
HRESULT STDMETHODCALLTYPE webViewNavigate(ComObject* self, LPCWSTR uri) {
  const HRESULT status = logCall(self, "Navigate", " uri=" + jsonQuotedOrNull(uri));
  if (status != S_OK) return status;
  if (uri) state().source = uri;
  navigationStarted();
  return S_OK;
}

// The source becomes about:blank whatever the content is; the HTML itself goes only to the log.
HRESULT STDMETHODCALLTYPE webViewNavigateToString(ComObject* self, LPCWSTR htmlContent) {
  const HRESULT status = logCall(self, "NavigateToString", " htmlContent=" + jsonQuotedOrNull(htmlContent));
  if (status != S_OK) return status;
  state().source = L"about:blank";
  navigationStarted();
  return S_OK;
}

// Does not count as a navigation: the source stays and no events are started.
HRESULT STDMETHODCALLTYPE webViewReload(ComObject* self) { return logCall(self, "Reload"); }

// The handler is checked against the interface id given here and kept in this browser's own list,
// as in the other add_ functions.
HRESULT STDMETHODCALLTYPE webViewAddNavigationCompleted(ComObject* self, IUnknown* handler,
                                                        EventRegistrationToken* token) {
  return addHandler(self, "add_NavigationCompleted", handler, kNavigationCompletedHandler,
                    self->browser->navigationCompletedHandlers, token);
}

HRESULT STDMETHODCALLTYPE webViewAddPermissionRequested(ComObject* self, IUnknown* handler,
                                                        EventRegistrationToken* token) {
  return addHandler(self, "add_PermissionRequested", handler, kPermissionRequestedHandler,
                    self->browser->permissionHandlers, token);
}

HRESULT STDMETHODCALLTYPE webViewAddProcessFailed(ComObject* self, IUnknown* handler,
                                                  EventRegistrationToken* token) {
  return addHandler(self, "add_ProcessFailed", handler, kProcessFailedHandler,
                    self->browser->processFailedHandlers, token);
}

// The script is logged, not run, and the handler is noted only as present or not; nothing here
// calls it back.
HRESULT STDMETHODCALLTYPE webViewAddScriptToExecuteOnDocumentCreated(ComObject* self, LPCWSTR javaScript,
                                                                     IUnknown* handler) {
  return logCall(self, "AddScriptToExecuteOnDocumentCreated",
                 " javaScript=" + jsonQuotedOrNull(javaScript) + " handler=" + std::string(presence(handler)));
}

HRESULT STDMETHODCALLTYPE webViewExecuteScript(ComObject* self, LPCWSTR javaScript, IUnknown* handler) {
  return logCall(self, "ExecuteScript",
                 " javaScript=" + jsonQuotedOrNull(javaScript) + " handler=" + std::string(presence(handler)));
}

HRESULT STDMETHODCALLTYPE webViewPostWebMessageAsString(ComObject* self, LPCWSTR webMessageAsString) {
  return logCall(self, "PostWebMessageAsString", " webMessageAsString=" + jsonQuotedOrNull(webMessageAsString));
}

HRESULT STDMETHODCALLTYPE webViewAddWebMessageReceived(ComObject* self, IUnknown* handler,
                                                       EventRegistrationToken* token) {
  return addHandler(self, "add_WebMessageReceived", handler, kWebMessageReceivedHandler,
                    self->browser->webMessageHandlers, token);
}

HRESULT STDMETHODCALLTYPE webViewAddWebResourceRequested(ComObject* self, IUnknown* handler,
                                                         EventRegistrationToken* token) {
  return addHandler(self, "add_WebResourceRequested", handler, kWebResourceRequestedHandler,
                    self->browser->webResourceHandlers, token);
}

// Built on the first call and never destroyed, so objects that point into the table stay usable
// while the process exits. Slots are placed by method name, and those not listed are left to
// makeVtable.
const std::vector<Slot>& webViewVtable() {
  static const std::vector<Slot>* const table = new std::vector<Slot>(makeVtable<kWebView>({
      {slotOf(kWebView, "get_Settings"), slot(&webViewGetSettings)},
      {slotOf(kWebView, "get_Source"), slot(&webViewGetSource)},
      {slotOf(kWebView, "Navigate"), slot(&webViewNavigate)},
      {slotOf(kWebView, "NavigateToString"), slot(&webViewNavigateToString)},
      {slotOf(kWebView, "add_NavigationCompleted"), slot(&webViewAddNavigationCompleted)},
      {slotOf(kWebView, "add_PermissionRequested"), slot(&webViewAddPermissionRequested)},
      {slotOf(kWebView, "add_ProcessFailed"), slot(&webViewAddProcessFailed)},
      {slotOf(kWebView, "AddScriptToExecuteOnDocumentCreated"),
       slot(&webViewAddScriptToExecuteOnDocumentCreated)},
      {slotOf(kWebView, "ExecuteScript"), slot(&webViewExecuteScript)},
      {slotOf(kWebView, "Reload"), slot(&webViewReload)},
      {slotOf(kWebView, "PostWebMessageAsString"), slot(&webViewPostWebMessageAsString)},
      {slotOf(kWebView, "add_WebMessageReceived"), slot(&webViewAddWebMessageReceived)},
      {slotOf(kWebView, "add_WebResourceRequested"), slot(&webViewAddWebResourceRequested)},
  }));
  return *table;
}

}  // namespace

// Each browser gets one web view; later calls return the same object.
ComObject& webViewOf(Browser& browser) {
  if (!browser.webView) browser.webView = makeLifelongObject(webViewVtable(), kWebView, browser);
  return *browser.webView;
}

}  // namespace webview2_double
