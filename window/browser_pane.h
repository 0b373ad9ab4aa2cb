#pragma once
// The WebView2 web view that fills MainWindow's client area, with the page bridge: the bridge
// script in every document, the echo of every page message and the permission decisions.
#include <wrl/client.h>

#include <map>
#include <memory>
#include <string>

#include "window/pane.h"
#include "window/webview2/handler_object.h"
#include "window/webview2/webview2.h"

namespace larkon {

inline constexpr char bridgeScript[] =
    "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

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
  // Runs the script at the start of every document created from now on.
  void addDocumentStartScript(std::string_view script);
  // The controller and the web view once attach has succeeded (null before), for checks that read
  // back what the pane set or watch events the pane ignores.
  [[nodiscard]] webview2::ICoreWebView2Controller* controller() const { return controller_.Get(); }
  [[nodiscard]] webview2::ICoreWebView2* webView() const { return webView_.Get(); }

 private:
  HRESULT onEnvironmentCreated(HRESULT status, webview2::ICoreWebView2Environment* environment);
  HRESULT onControllerCreated(HRESULT status, webview2::ICoreWebView2Controller* controller);
  HRESULT onWebMessage(webview2::ICoreWebView2* sender, webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT onPermissionRequested(webview2::ICoreWebView2* sender,
                                webview2::ICoreWebView2PermissionRequestedEventArgs* args);
  webview2::PermissionState permissionState(webview2::PermissionKind kind,
                                            webview2::ICoreWebView2PermissionRequestedEventArgs& args) const;

  HWND window_ = nullptr;
  std::string profileFolder_;
  PageMessageHandler pageMessageHandler_;
  std::string panelUrl_;
  std::map<webview2::PermissionKind, webview2::PermissionState> permissions_;

  // The handlers come before the WebView2 references, so that they are destroyed after them:
  // releasing a reference may make WebView2 release, or call, a handler it holds.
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
  PaneHandler<webview2::ICoreWebView2NavigationCompletedEventHandler> navigationCompleted_{*this};
  PaneHandler<webview2::ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKeyPressed_{*this};

  // Kept for the rest of the process once WebView2 delivers them (the program never destroys
  // its pane); never closed.
  Microsoft::WRL::ComPtr<webview2::ICoreWebView2Environment> environment_;
  Microsoft::WRL::ComPtr<webview2::ICoreWebView2Controller> controller_;
  Microsoft::WRL::ComPtr<webview2::ICoreWebView2> webView_;
  bool ready_ = false;
  bool pendingFocus_ = false;
};

// The pane the program uses: its start address is the panel.
std::unique_ptr<Pane> makeBrowserPane(std::string profileFolder, PageMessageHandler handler);

}  // namespace larkon
