#pragma once
// The environment: one engine (a Chromium of its own, started by the engine host) whose profile is
// `<user data folder>\EBWebView`, and the controllers made in it. createEnvironment is what both
// entry points of the DLL do.
//
//   createEnvironment(L"C:\\users\\root\\AppData\\Roaming\\LarkonHelper", "--disable-quic", handler);
//   // later, on this thread: handler->Invoke(S_OK, environment)
#include <memory>
#include <string>

#include "standin/com_object.h"
#include "standin/engine_link.h"
#include "window/webview2/webview2.h"

namespace standin {

namespace webview2 = larkon::webview2;

// Starts the engine: S_OK, and the handler is invoked later on this thread with the environment
// or, when the engine host cannot be reached or the engine does not start, E_FAIL. A null user
// data folder means `<executable path>.WebView2`; a relative one is taken from the executable's
// folder. The engine's switches are the options' browser arguments, then those of
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, as the runtime reads them.
HRESULT createEnvironment(PCWSTR userDataFolder, const std::string& optionsArguments,
                          webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

class Environment final : public ComObject<Environment, webview2::ICoreWebView2Environment> {
 public:
  explicit Environment(std::shared_ptr<EngineLink> link) : link_(std::move(link)) {}
  // One web view per environment: the engine shows one page.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;

 private:
  std::shared_ptr<EngineLink> link_;
  bool controllerMade_ = false;
};

}  // namespace standin
