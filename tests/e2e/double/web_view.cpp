#include "double/web_view.h"

#include "double/event_queue.h"
#include "double/settings.h"

namespace webview2_double {

namespace {

HRESULT STDMETHODCALLTYPE webViewGetSettings(ComObject*, ComObject** settings) {
  CallScope scope("WebView.get_Settings");
  log(scope.method());
  scope.leaveLastError(state().scenario.getSettingsLastError);
  if (!scope.outPointerValid(settings)) return E_POINTER;
  ComObject& object = settingsObject();
  ++object.references;
  *settings = &object;
  return S_OK;
}

void navigationStarted() {
  DoubleState& runtime = state();
  const bool first = !runtime.navigated;
  runtime.navigated = true;
  if (first && runtime.scenario.eventsStart == EventsStart::afterNavigate) startEvents();
}

HRESULT STDMETHODCALLTYPE webViewNavigate(ComObject*, LPCWSTR uri) {
  const CallScope scope("WebView.Navigate");
  log(scope.method() + " uri=" + jsonQuotedOrNull(uri));
  if (uri) state().source = uri;
  navigationStarted();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webViewNavigateToString(ComObject*, LPCWSTR htmlContent) {
  const CallScope scope("WebView.NavigateToString");
  log(scope.method() + " htmlContent=" + jsonQuotedOrNull(htmlContent));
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
  const CallScope scope("WebView.AddScriptToExecuteOnDocumentCreated");
  log(scope.method() + " javaScript=" + jsonQuotedOrNull(javaScript) +
      " handler=" + std::string(presence(handler)));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webViewExecuteScript(ComObject*, LPCWSTR javaScript, IUnknown* handler) {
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

const std::vector<Slot>& webViewVtable() {
  static const std::vector<Slot>* const table = new std::vector<Slot>(makeVtable<kWebView>({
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
  }));
  return *table;
}

}  // namespace

ComObject& webViewObject() {
  static ComObject* const object = makeLifelongObject(webViewVtable(), kWebView);
  return *object;
}

}  // namespace webview2_double
