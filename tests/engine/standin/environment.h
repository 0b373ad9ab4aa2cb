#pragma once
// The environment: one engine (a Chromium of its own, started by the engine host) whose profile is
// `<user data folder>\EBWebView`, and the controllers made in it. createEnvironment is what both
// entry points of the DLL do.
//
//   createEnvironment(L"C:\\users\\root\\AppData\\Roaming\\LarkonHelper", "--disable-quic", {L"156.0.0.0", true},
//                     handler);
//   // later, on this thread: handler->Invoke(S_OK, environment)
//
// Its browser's end is BrowserProcessExited (ICoreWebView2Environment5), raised once the engine's
// processes are all gone; a newer runtime registered meanwhile, NewBrowserVersionAvailable.
#include <memory>
#include <optional>
#include <string>

#include "standin/com_object.h"
#include "standin/engine_link.h"
#include "standin/handler_list.h"
#include "standin/interfaces.h"
#include "standin/registration_watch.h"

namespace standin {

// The runtime an environment belongs to: its version, and whether it is an installed (Evergreen)
// one, which alone hears of newer versions.
struct RuntimeIdentity {
  std::wstring version;
  bool installed = false;
};

// Starts the engine: S_OK, and the handler is invoked later on this thread with the environment
// or, when the engine host cannot be reached or the engine does not start, E_FAIL. A null user
// data folder means `<executable path>.WebView2`; a relative one is taken from the executable's
// folder. The engine's switches are the options' browser arguments, then those of
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, as the runtime reads them.
HRESULT createEnvironment(PCWSTR userDataFolder, const std::string& optionsArguments, RuntimeIdentity runtime,
                          webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

class Environment final
    : public ComObject<Environment, ICoreWebView2Environment5, ICoreWebView2Environment4, ICoreWebView2Environment3,
                       ICoreWebView2Environment2, ICoreWebView2Environment> {
 public:
  Environment(std::shared_ptr<EngineLink> link, RuntimeIdentity runtime);
  ~Environment();

  // One web view per environment: the engine shows one page.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IUnknown*, int, LPCWSTR, LPCWSTR, IUnknown**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) override;
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      webview2::ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IUnknown*, LPCWSTR, IUnknown**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(HWND, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override;

 private:
  void browserProcessExited(const Json& event);
  void lookForNewerRuntime();

  std::shared_ptr<EngineLink> link_;
  RuntimeIdentity runtime_;
  std::wstring announcedVersion_;
  bool controllerMade_ = false;
  HandlerList<webview2::ICoreWebView2NewBrowserVersionAvailableEventHandler> newBrowserVersionAvailable_;
  HandlerList<ICoreWebView2BrowserProcessExitedEventHandler> browserProcessExited_;
  std::optional<RegistrationWatch> registrationWatch_;  // for an installed runtime
};

}  // namespace standin
