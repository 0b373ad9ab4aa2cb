#pragma once
// The WebView2 web view that fills MainWindow's client area, with the page bridge: the bridge
// script in every document, the echo of every page message and the permission decisions. The pane
// owns the browser's whole life: attach makes the first one (the only nested wait); when the
// runtime reports a failed process the pane restarts the browser in the same window or reloads the
// page, as its recovery policy (window/recovery_policy.h) decides, through the running message
// loop: every step is a timer or a completion that the loop dispatches.
#include <wrl/client.h>

#include <map>
#include <memory>
#include <string>

#include "window/pane.h"
#include "window/recovery_policy.h"
#include "window/webview2/environment_options.h"
#include "window/webview2/handler_object.h"
#include "window/webview2/webview2.h"

namespace larkon {

inline constexpr char bridgeScript[] =
    "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

// The switches every browser of the pane starts with: QUIC off. They go in the environment options
// the pane passes at every start, the same object each time, as a runtime takes them there from
// any host, elevated or not (for an elevated one, from version 150 on, it ignores
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS).
// The launcher sets that variable to them too, for the processes the program starts; a runtime
// that reads both passes the switch twice, which the browser takes as once.
inline constexpr wchar_t browserArguments[] = L"--disable-quic";

class BrowserPane;

// The two argument types of a WebView2 handler's Invoke, read from the interface's declaration.
template <class InvokeMember>
struct InvokeArguments;
template <class Interface, class FirstArgument, class SecondArgument>
struct InvokeArguments<HRESULT (STDMETHODCALLTYPE Interface::*)(FirstArgument, SecondArgument)> {
  using First = FirstArgument;
  using Second = SecondArgument;
};

// A COM object for one WebView2 handler interface that passes Invoke on to the pane's member
// function `method`; without one, it answers S_OK and does nothing (an event we register for but
// ignore). It lives as long as the pane, whatever its reference count.
//
//   PaneHandler<webview2::ICoreWebView2WebMessageReceivedEventHandler, &BrowserPane::onWebMessage>
//       webMessageReceived_{*this};
template <class Interface, auto method = nullptr>
class PaneHandler final : public HandlerObject<Interface> {
  using Arguments = InvokeArguments<decltype(&Interface::Invoke)>;

 public:
  explicit PaneHandler(BrowserPane& pane) : pane_(pane) {}

  HRESULT STDMETHODCALLTYPE Invoke([[maybe_unused]] typename Arguments::First first,
                                   [[maybe_unused]] typename Arguments::Second second) override {
    if constexpr (method == nullptr) {
      return S_OK;
    } else {
      return (pane_.*method)(first, second);
    }
  }

 private:
  BrowserPane& pane_;
};

// A one-shot timer on the pane's window whose expiry, dispatched by the message loop, runs the
// pane's member function `step`. Its id is its own address, so the callback needs no look-up.
class PaneTimer {
 public:
  PaneTimer(BrowserPane& pane, void (BrowserPane::*step)()) : pane_(pane), step_(step) {}
  PaneTimer(const PaneTimer&) = delete;
  PaneTimer& operator=(const PaneTimer&) = delete;

  // Replaces a start that has not fired yet.
  void start(HWND window, Milliseconds delay);

 private:
  static void CALLBACK fire(HWND window, UINT message, UINT_PTR id, DWORD time);
  BrowserPane& pane_;
  void (BrowserPane::*step_)();
};

class BrowserPane final : public Pane {
 public:
  // panelUrl: the start address; only pages of its origin may read the clipboard unasked.
  BrowserPane(std::string profileFolder, PageMessageHandler handler, std::string panelUrl);
  BrowserPane(const BrowserPane&) = delete;
  BrowserPane& operator=(const BrowserPane&) = delete;

  AttachOutcome attach(HWND window) override;
  void fitToClient() override;
  void notifyMoved() override;
  void takeFocus() override;
  void navigate(std::string_view url) override;
  void runScript(std::string_view script) override;
  [[nodiscard]] std::optional<std::string> applySettings(bool debug) override;
  [[nodiscard]] std::uint64_t document() const override { return policy_.document(); }
  // Runs the script at the start of every document created from now on.
  void addDocumentStartScript(std::string_view script);
  // The controller and the web view once attach has succeeded (null before), for checks that read
  // back what the pane set or watch events the pane ignores.
  [[nodiscard]] webview2::ICoreWebView2Controller* controller() const { return controller_.Get(); }
  [[nodiscard]] webview2::ICoreWebView2* webView() const { return webView_.Get(); }

 private:
  friend class PaneTimer;

  // Looks the loader up and asks it for an environment; false (after its log line) for a failure
  // that at start shows the runtime-missing prompt.
  bool requestEnvironment();
  // A browser start failed with the fatal line: at start the process ends; in a restart the start
  // is tried again after the policy's delay, and ends the process once the tries are spent.
  void startFailed(const std::string& line);
  // The restart's work once the new web view exists: what attach, MainWindow and the start-up
  // sequence do for the first one.
  void finishRestart();
  // Takes the browser out of use at once, with no call on it.
  void retireBrowser();
  // Close, then Release: the only calls made on a web view, controller and environment that failed.
  void releaseBrowser();
  void carryOut(Recovery recovery);
  void reload();
  // The timers' steps.
  void restartBrowser();
  void askToReload();
  void giveUp();
  // The box's caption is the window's title. One box at a time: the steps that show one wait
  // while another is open.
  int showBox(const char* text, UINT style);
  // True while a box is open (this step runs inside its modal loop): `again` brings the step back
  // after a short wait, until that box is answered.
  bool waitsForOtherBox(PaneTimer& again);

  HRESULT onEnvironmentCreated(HRESULT status, webview2::ICoreWebView2Environment* environment);
  HRESULT onControllerCreated(HRESULT status, webview2::ICoreWebView2Controller* controller);
  HRESULT onWebMessage(webview2::ICoreWebView2* sender, webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT onPermissionRequested(webview2::ICoreWebView2* sender,
                                webview2::ICoreWebView2PermissionRequestedEventArgs* args);
  HRESULT onNavigationCompleted(webview2::ICoreWebView2* sender,
                                webview2::ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT onProcessFailed(webview2::ICoreWebView2* sender, webview2::ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT onNewBrowserVersion(webview2::ICoreWebView2Environment* sender, IUnknown* args);
  webview2::PermissionState permissionState(webview2::PermissionKind kind,
                                            webview2::ICoreWebView2PermissionRequestedEventArgs& args) const;

  HWND window_ = nullptr;
  std::string profileFolder_;
  PageMessageHandler pageMessageHandler_;
  std::string panelUrl_;
  std::map<webview2::PermissionKind, webview2::PermissionState> permissions_;
  RecoveryPolicy policy_;
  bool debug_ = false;  // as applySettings last got it, for the browsers that follow
  webview2::BrowserVersionFunction versionFunction_ = nullptr;

  // The handlers and the options come before the WebView2 references, so that they are destroyed
  // after them: releasing a reference may make WebView2 release, or call, an object it holds.
  PaneHandler<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
              &BrowserPane::onEnvironmentCreated>
      environmentCreated_{*this};
  PaneHandler<webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
              &BrowserPane::onControllerCreated>
      controllerCreated_{*this};
  PaneHandler<webview2::ICoreWebView2WebMessageReceivedEventHandler, &BrowserPane::onWebMessage>
      webMessageReceived_{*this};
  PaneHandler<webview2::ICoreWebView2PermissionRequestedEventHandler,
              &BrowserPane::onPermissionRequested>
      permissionRequested_{*this};
  PaneHandler<webview2::ICoreWebView2WebResourceRequestedEventHandler> webResourceRequested_{*this};
  PaneHandler<webview2::ICoreWebView2NavigationCompletedEventHandler, &BrowserPane::onNavigationCompleted>
      navigationCompleted_{*this};
  PaneHandler<webview2::ICoreWebView2ProcessFailedEventHandler, &BrowserPane::onProcessFailed>
      processFailed_{*this};
  PaneHandler<webview2::ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKeyPressed_{*this};
  PaneHandler<webview2::ICoreWebView2NewBrowserVersionAvailableEventHandler, &BrowserPane::onNewBrowserVersion>
      newBrowserVersion_{*this};
  EnvironmentOptions environmentOptions_;

  PaneTimer restartTimer_{*this, &BrowserPane::restartBrowser};
  PaneTimer questionTimer_{*this, &BrowserPane::askToReload};
  PaneTimer giveUpTimer_{*this, &BrowserPane::giveUp};

  // The browser in use, kept until it fails (the program never destroys its pane; a browser in use
  // at the end of the process is never closed).
  Microsoft::WRL::ComPtr<webview2::ICoreWebView2Environment> environment_;
  Microsoft::WRL::ComPtr<webview2::ICoreWebView2Controller> controller_;
  Microsoft::WRL::ComPtr<webview2::ICoreWebView2> webView_;
  // A browser that failed, taken out of use at once and closed from the loop.
  Microsoft::WRL::ComPtr<webview2::ICoreWebView2Environment> failedEnvironment_;
  Microsoft::WRL::ComPtr<webview2::ICoreWebView2Controller> failedController_;
  Microsoft::WRL::ComPtr<webview2::ICoreWebView2> failedWebView_;
  bool ready_ = false;
  bool pendingFocus_ = false;
  bool restarting_ = false;  // from a browser failure until the new web view is in use
  int failedTries_ = 0;      // of the restart under way
  bool givingUpOnBrowser_ = false;
  bool boxOpen_ = false;
};

// The pane the program uses: its start address is the panel.
std::unique_ptr<Pane> makeBrowserPane(std::string profileFolder, PageMessageHandler handler);

}  // namespace larkon
