#include "window/browser_pane.h"

#include "base/log.h"
#include "base/text.h"
#include "base/wide.h"
#include "base/win/system_error_text.h"
#include "base/win/unique_handle.h"
#include "build_settings.h"
#include "window/origin.h"
#include "window/webview2/loader.h"

namespace larkon {

namespace {

// Text for a WebView2 call. A NUL cannot pass into a NUL-terminated string, and a script cut
// short there would run something else than asked, so the process ends instead.
std::wstring webViewText(std::string_view text) {
  if (containsNul(text)) fatal("invalid argument");
  return wide(text);
}

std::string statusText(HRESULT status) { return hex32(static_cast<std::uint32_t>(status)); }

// A window that existed and has been destroyed. A null window, one CreateWindowExW never made, is
// not closed: the calls go on, and WebView2's refusal of it ends the process like any failure.
bool closed(HWND window) { return window && !IsWindow(window); }

}  // namespace

BrowserPane::BrowserPane(std::string profileFolder, PageMessageHandler handler, std::string panelUrl)
    : profileFolder_(std::move(profileFolder)),
      pageMessageHandler_(std::move(handler)),
      panelUrl_(std::move(panelUrl)),
      permissions_{{webview2::permissionKindClipboardRead, webview2::permissionStateAllow}} {}

AttachOutcome BrowserPane::attach(HWND window) {
  window_ = window;
  const LoaderLookup lookup = findEnvironmentEntryPoint();
  if (!lookup.entryPoint) {
    writeLog("Error calling Webview2Loader: " + lookup.error);
    return AttachOutcome::failed;
  }
  const HRESULT status =
      lookup.entryPoint(nullptr, wide(profileFolder_).c_str(), nullptr, &environmentCreated_);
  if (status != S_OK) {
    writeLog("Result: " + statusText(status));
    return AttachOutcome::failed;
  }

  // WebView2 completes through the thread's messages, so serve them until the pane is ready.
  MSG message;
  while (!ready_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return AttachOutcome::windowClosed;  // WM_QUIT: the window has been closed
    if (got == -1) return AttachOutcome::failed;        // cannot happen with these arguments
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  addDocumentStartScript(bridgeScript);
  return AttachOutcome::ready;
}

HRESULT BrowserPane::onEnvironmentCreated(HRESULT status,
                                          webview2::ICoreWebView2Environment* environment) {
  // Whatever arrives after the user closed the window is moot: attach ends at the WM_QUIT.
  if (closed(window_)) return S_OK;
  if (status < 0 || !environment) fatal("Creating environment failed with " + statusText(status));
  environment_ = environment;
  // A call that fails at once never completes: without this the window would stay empty for ever.
  const HRESULT call = environment_->CreateCoreWebView2Controller(window_, &controllerCreated_);
  if (call < 0) return onControllerCreated(call, nullptr);
  return S_OK;
}

HRESULT BrowserPane::onControllerCreated(HRESULT status, webview2::ICoreWebView2Controller* controller) {
  if (closed(window_)) return S_OK;
  if (status < 0 || !controller) fatal("Creating controller failed with " + statusText(status));
  controller_ = controller;
  static_cast<void>(controller_->get_CoreWebView2(&webView_));
  if (!webView_) fatal("Creating controller failed with " + statusText(status));

  // The registration tokens are not kept: no handler is ever removed.
  EventRegistrationToken token;
  static_cast<void>(webView_->add_WebMessageReceived(&webMessageReceived_, &token));
  static_cast<void>(webView_->add_PermissionRequested(&permissionRequested_, &token));
  static_cast<void>(webView_->add_WebResourceRequested(&webResourceRequested_, &token));
  static_cast<void>(webView_->add_NavigationCompleted(&navigationCompleted_, &token));
  static_cast<void>(controller_->add_AcceleratorKeyPressed(&acceleratorKeyPressed_, &token));
  ready_ = true;
  if (pendingFocus_) static_cast<void>(controller_->MoveFocus(webview2::moveFocusReasonProgrammatic));
  return S_OK;
}

void BrowserPane::fitToClient() {
  if (!controller_) return;
  RECT bounds{};
  static_cast<void>(GetClientRect(window_, &bounds));
  static_cast<void>(controller_->put_Bounds(bounds));
}

void BrowserPane::notifyMoved() {
  if (controller_) static_cast<void>(controller_->NotifyParentWindowPositionChanged());
}

void BrowserPane::takeFocus() {
  if (controller_) {
    static_cast<void>(controller_->MoveFocus(webview2::moveFocusReasonProgrammatic));
  } else {
    pendingFocus_ = true;
  }
}

void BrowserPane::navigate(std::string_view url) {
  if (webView_) static_cast<void>(webView_->Navigate(webViewText(url).c_str()));
}

void BrowserPane::runScript(std::string_view script) {
  if (webView_) static_cast<void>(webView_->ExecuteScript(webViewText(script).c_str(), nullptr));
}

void BrowserPane::addDocumentStartScript(std::string_view script) {
  if (webView_) {
    static_cast<void>(webView_->AddScriptToExecuteOnDocumentCreated(webViewText(script).c_str(), nullptr));
  }
}

std::optional<std::string> BrowserPane::applySettings(bool debug) {
  if (!webView_) return systemErrorText(ERROR_INVALID_STATE);
  // WebView2 reports these failures through the thread's last-error value.
  Microsoft::WRL::ComPtr<webview2::ICoreWebView2Settings> settings;
  SetLastError(0);
  const HRESULT status = webView_->get_Settings(&settings);
  if (const DWORD error = GetLastError()) return systemErrorText(error);
  if (!settings) return systemErrorText(static_cast<std::uint32_t>(status));
  SetLastError(0);
  static_cast<void>(settings->put_AreDefaultContextMenusEnabled(debug));
  if (const DWORD error = GetLastError()) return systemErrorText(error);
  SetLastError(0);
  static_cast<void>(settings->put_AreDevToolsEnabled(debug));
  if (const DWORD error = GetLastError()) return systemErrorText(error);
  return std::nullopt;
}

HRESULT BrowserPane::onWebMessage(webview2::ICoreWebView2* sender,
                                  webview2::ICoreWebView2WebMessageReceivedEventArgs* args) {
  UniqueCoTaskMemString message;  // stays null for a message that is not a string
  if (args) static_cast<void>(args->TryGetWebMessageAsString(message.receive()));
  pageMessageHandler_(narrow(message.get()));
  if (sender) static_cast<void>(sender->PostWebMessageAsString(message.get()));
  return S_OK;
}

HRESULT BrowserPane::onPermissionRequested(webview2::ICoreWebView2*,
                                           webview2::ICoreWebView2PermissionRequestedEventArgs* args) {
  if (!args) return S_OK;
  webview2::PermissionKind kind = webview2::permissionKindUnknown;
  static_cast<void>(args->get_PermissionKind(&kind));
  static_cast<void>(args->put_State(permissionState(kind, *args)));
  return S_OK;
}

webview2::PermissionState BrowserPane::permissionState(
    webview2::PermissionKind kind, webview2::ICoreWebView2PermissionRequestedEventArgs& args) const {
  const auto entry = permissions_.find(kind);
  if (entry == permissions_.end()) return webview2::permissionStateDefault;
  // Granted without asking only to the panel itself, never to a page of another origin.
  UniqueCoTaskMemString uri;
  static_cast<void>(args.get_Uri(uri.receive()));
  return sameOrigin(narrow(uri.get()), panelUrl_) ? entry->second : webview2::permissionStateDefault;
}

std::unique_ptr<Pane> makeBrowserPane(std::string profileFolder, PageMessageHandler handler) {
  return std::make_unique<BrowserPane>(std::move(profileFolder), std::move(handler), startUrl);
}

}  // namespace larkon
