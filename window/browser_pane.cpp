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

constexpr char unresponsiveQuestion[] = "Панель магазина не отвечает. Перезагрузить её?";
constexpr char giveUpNotice[] =
    "Не удаётся восстановить панель магазина. Закройте Larkon Helper и запустите его снова.";

// Moves the reference with no call on the object but the Release of what `to` held: swapped, not
// moved, as MinGW's ComPtr copies on a move assignment (an AddRef) and AddRefs in Attach.
template <class Interface>
void handOver(Microsoft::WRL::ComPtr<Interface>& from, Microsoft::WRL::ComPtr<Interface>& to) {
  to.Reset();
  to.Swap(from);
}

// The tick count: it only moves forward, whatever the wall clock does.
Milliseconds now() { return Milliseconds(GetTickCount64()); }

// Text for a WebView2 call. A NUL cannot pass into a NUL-terminated string, and a script cut
// short there would run something else than asked, so the process ends instead.
std::wstring webViewText(std::string_view text) {
  if (containsNul(text)) fatal("invalid argument");
  return wide(text);
}

// How often a box that waits for another one to close looks again.
constexpr Milliseconds boxWait{250};

std::string statusText(HRESULT status) { return hex32(static_cast<std::uint32_t>(status)); }

// A window that existed and has been destroyed. A null window, one CreateWindowExW never made, is
// not closed: the calls go on, and WebView2's refusal of it ends the process like any failure.
bool closed(HWND window) { return window && !IsWindow(window); }

}  // namespace

BrowserPane::BrowserPane(std::string profileFolder, PageMessageHandler handler, std::string panelUrl)
    : profileFolder_(std::move(profileFolder)),
      pageMessageHandler_(std::move(handler)),
      panelUrl_(std::move(panelUrl)),
      permissions_{{webview2::permissionKindClipboardRead, webview2::permissionStateAllow}},
      policy_(panelUrl_) {
  static_cast<void>(environmentOptions_.put_AdditionalBrowserArguments(browserArguments));
}

void PaneTimer::start(HWND window, Milliseconds delay) {
  static_cast<void>(SetTimer(window, reinterpret_cast<UINT_PTR>(this), static_cast<UINT>(delay.count()), &fire));
}

void CALLBACK PaneTimer::fire(HWND window, UINT, UINT_PTR id, DWORD) {
  static_cast<void>(KillTimer(window, id));
  PaneTimer& timer = *reinterpret_cast<PaneTimer*>(id);
  (timer.pane_.*timer.step_)();
}

AttachOutcome BrowserPane::attach(HWND window) {
  window_ = window;
  if (!requestEnvironment()) return AttachOutcome::failed;

  // WebView2 completes through the thread's messages, so serve them until the pane is ready.
  MSG message;
  while (!ready_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return AttachOutcome::windowClosed;  // WM_QUIT: the window has been closed
    if (got == -1) {  // cannot happen with these arguments
      writeLog("Waiting for the browser failed: " + systemErrorText(GetLastError()));
      return AttachOutcome::failed;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  addDocumentStartScript(bridgeScript);
  return AttachOutcome::ready;
}

bool BrowserPane::requestEnvironment() {
  // Looked up at every start: a runtime update may have replaced the one found before.
  const LoaderLookup lookup = findEnvironmentEntryPoint();
  if (!lookup.entryPoint) {
    writeLog("Error calling Webview2Loader: " + lookup.error);
    return false;
  }
  versionFunction_ = lookup.versionFunction;
  const HRESULT status =
      lookup.entryPoint(nullptr, wide(profileFolder_).c_str(), &environmentOptions_, &environmentCreated_);
  if (status != S_OK) {
    writeLog("Result: " + statusText(status));
    return false;
  }
  return true;
}

void BrowserPane::startFailed(const std::string& line) {
  if (!restarting_) fatal(line);
  const std::optional<Milliseconds> delay = RecoveryPolicy::retryDelay(++failedTries_);
  if (!delay) fatal(line);
  releaseBrowser();
  restartTimer_.start(window_, *delay);
}

HRESULT BrowserPane::onEnvironmentCreated(HRESULT status,
                                          webview2::ICoreWebView2Environment* environment) {
  // Whatever arrives after the user closed the window is moot: attach ends at the WM_QUIT.
  if (closed(window_)) return S_OK;
  if (status < 0 || !environment) {
    startFailed("Creating environment failed with " + statusText(status));
    return S_OK;
  }
  environment_ = environment;
  EventRegistrationToken token;
  static_cast<void>(environment_->add_NewBrowserVersionAvailable(&newBrowserVersion_, &token));
  // A call that fails at once never completes: without this the window would stay empty for ever.
  const HRESULT call = environment_->CreateCoreWebView2Controller(window_, &controllerCreated_);
  if (call < 0) return onControllerCreated(call, nullptr);
  return S_OK;
}

HRESULT BrowserPane::onControllerCreated(HRESULT status, webview2::ICoreWebView2Controller* controller) {
  if (closed(window_)) return S_OK;
  if (status < 0 || !controller) {
    startFailed("Creating controller failed with " + statusText(status));
    return S_OK;
  }
  controller_ = controller;
  static_cast<void>(controller_->get_CoreWebView2(&webView_));
  if (!webView_) {
    startFailed("Creating controller failed with " + statusText(status));
    return S_OK;
  }

  // The registration tokens are not kept: no handler is ever removed.
  EventRegistrationToken token;
  static_cast<void>(webView_->add_WebMessageReceived(&webMessageReceived_, &token));
  static_cast<void>(webView_->add_PermissionRequested(&permissionRequested_, &token));
  static_cast<void>(webView_->add_WebResourceRequested(&webResourceRequested_, &token));
  static_cast<void>(webView_->add_NavigationCompleted(&navigationCompleted_, &token));
  static_cast<void>(webView_->add_ProcessFailed(&processFailed_, &token));
  static_cast<void>(controller_->add_AcceleratorKeyPressed(&acceleratorKeyPressed_, &token));
  ready_ = true;
  if (restarting_) {
    finishRestart();
  } else if (pendingFocus_) {
    // Taken now: a focus still pending at a later restart would be moved into an inactive window.
    pendingFocus_ = false;
    static_cast<void>(controller_->MoveFocus(webview2::moveFocusReasonProgrammatic));
  }
  return S_OK;
}

void BrowserPane::finishRestart() {
  addDocumentStartScript(bridgeScript);
  if (const std::optional<std::string> failure = applySettings(debug_)) {
    startFailed(*failure);
    return;
  }
  restarting_ = false;
  failedTries_ = 0;
  fitToClient();
  // The focus was in the web view that failed, or the window was activated meanwhile.
  if (pendingFocus_ || GetActiveWindow() == window_) {
    pendingFocus_ = false;
    static_cast<void>(controller_->MoveFocus(webview2::moveFocusReasonProgrammatic));
  }
  navigate(policy_.restartAddress());
}

void BrowserPane::retireBrowser() {
  ready_ = false;
  if (environment_) handOver(environment_, failedEnvironment_);
  if (controller_) handOver(controller_, failedController_);
  if (webView_) handOver(webView_, failedWebView_);
}

void BrowserPane::releaseBrowser() {
  retireBrowser();
  // Close drops the handlers the web view holds; the releases follow, the web view's first.
  if (failedController_) static_cast<void>(failedController_->Close());
  failedWebView_.Reset();
  failedController_.Reset();
  failedEnvironment_.Reset();
}

HRESULT BrowserPane::onProcessFailed(webview2::ICoreWebView2* sender,
                                     webview2::ICoreWebView2ProcessFailedEventArgs* args) {
  if (!args) return S_OK;
  int kind = -1;
  static_cast<void>(args->get_ProcessFailedKind(&kind));
  std::string line = "WebView2 process failed: kind ";
  line.append(decimal(kind));
  Microsoft::WRL::ComPtr<webview2::ICoreWebView2ProcessFailedEventArgs2> details;
  if (SUCCEEDED(args->QueryInterface(webview2::ICoreWebView2ProcessFailedEventArgs2::iid,
                                     reinterpret_cast<void**>(details.GetAddressOf()))) &&
      details) {
    int reason = 0;
    int exitCode = 0;
    static_cast<void>(details->get_Reason(&reason));
    static_cast<void>(details->get_ExitCode(&exitCode));
    line.append(", reason ").append(decimal(reason)).append(", exit code ").append(decimal(exitCode));
  }
  writeLog(line);
  // A web view already out of use has nothing more to recover.
  if (!sender || sender != webView_.Get() || givingUpOnBrowser_) return S_OK;
  carryOut(policy_.onProcessFailed(kind, now()));
  return S_OK;
}

void BrowserPane::carryOut(Recovery recovery) {
  switch (recovery) {
    case Recovery::none:
      return;
    case Recovery::restartBrowser:
      // The web view is closed already; the new one is made from the loop, not inside its event.
      retireBrowser();
      restarting_ = true;
      failedTries_ = 0;
      restartTimer_.start(window_, Milliseconds(0));
      return;
    case Recovery::reload:
      reload();
      return;
    case Recovery::askToReload:
      questionTimer_.start(window_, Milliseconds(0));
      return;
    case Recovery::giveUpOnPage:
      giveUpTimer_.start(window_, Milliseconds(0));
      return;
    case Recovery::giveUpOnBrowser:
      retireBrowser();
      givingUpOnBrowser_ = true;
      giveUpTimer_.start(window_, Milliseconds(0));
      return;
  }
}

void BrowserPane::reload() {
  if (!webView_) return;
  writeLog("Reloading the page");
  static_cast<void>(webView_->Reload());
}

void BrowserPane::restartBrowser() {
  if (closed(window_)) return;
  releaseBrowser();
  writeLog("Restarting the browser");
  // What shows the runtime-missing prompt at start shows it now: the launcher asks once the loop
  // has ended.
  if (!requestEnvironment()) PostQuitMessage(static_cast<int>(LoopEnd::runtimeMissing));
}

bool BrowserPane::waitsForOtherBox(PaneTimer& again) {
  if (!boxOpen_) return false;
  again.start(window_, boxWait);
  return true;
}

void BrowserPane::askToReload() {
  if (closed(window_) || waitsForOtherBox(questionTimer_)) return;
  const bool yes = showBox(unresponsiveQuestion, MB_YESNO | MB_ICONWARNING) == IDYES;
  // Inside the box's modal loop the window may have been closed, or the browser restarted.
  if (closed(window_)) return;
  carryOut(policy_.onAnswer(yes, now()));
}

void BrowserPane::giveUp() {
  if (closed(window_) || waitsForOtherBox(giveUpTimer_)) return;
  static_cast<void>(showBox(giveUpNotice, MB_OK | MB_ICONERROR));
  if (givingUpOnBrowser_ && !closed(window_)) {
    fatal("Giving up: the browser failed " + decimal(policy_.browserFailures()) + " times");
  }
}

int BrowserPane::showBox(const char* text, UINT style) {
  std::wstring caption(static_cast<std::size_t>(GetWindowTextLengthW(window_)) + 1, L'\0');
  caption.resize(static_cast<std::size_t>(GetWindowTextW(window_, caption.data(), static_cast<int>(caption.size()))));
  boxOpen_ = true;
  const int answer = MessageBoxW(window_, wide(text).c_str(), caption.c_str(), style);
  boxOpen_ = false;
  return answer;
}

HRESULT BrowserPane::onNewBrowserVersion(webview2::ICoreWebView2Environment*, IUnknown*) {
  // The operator is not interrupted: the next browser start takes the new runtime.
  UniqueCoTaskMemString version;
  if (versionFunction_ && versionFunction_(nullptr, version.receive()) == S_OK && version.get()) {
    writeLog("WebView2 runtime " + narrow(version.get()) + " is available");
  }
  return S_OK;
}

HRESULT BrowserPane::onNavigationCompleted(webview2::ICoreWebView2* sender,
                                           webview2::ICoreWebView2NavigationCompletedEventArgs* args) {
  if (!args || !sender || sender != webView_.Get()) return S_OK;
  BOOL success = FALSE;
  static_cast<void>(args->get_IsSuccess(&success));
  UniqueCoTaskMemString source;
  static_cast<void>(sender->get_Source(source.receive()));
  if (source.get()) policy_.onNavigationCompleted(success != FALSE, narrow(source.get()));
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
  debug_ = debug;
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
