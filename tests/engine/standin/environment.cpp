#include "standin/environment.h"

#include <wrl/client.h>

#include <cstdio>
#include <string>

#include "base/wide.h"
#include "base/win/environment.h"
#include "base/win/executable_path.h"
#include "standin/controller.h"
#include "standin/strings.h"

namespace standin {

namespace {

using Microsoft::WRL::ComPtr;

bool isAbsolute(const std::wstring& path) {
  return (path.size() > 2 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) || path.starts_with(L"\\\\");
}

std::wstring userDataFolderFor(PCWSTR given) {
  if (!given || !*given) return larkon::executablePath() + L".WebView2";
  const std::wstring folder(given);
  return isAbsolute(folder) ? folder : larkon::executableFolder() + L"\\" + folder;
}

}  // namespace

HRESULT createEnvironment(PCWSTR userDataFolder, const std::string& optionsArguments,
                          webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  const ComPtr<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> completed(handler);
  const std::shared_ptr<EngineLink> link = EngineLink::open();
  // The engine makes its profile below the folder, which WebView2 makes when it is missing.
  const std::wstring folder = userDataFolderFor(userDataFolder);
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::optional<std::string> profile = unixPath(folder + L"\\EBWebView");
  const auto fail = [completed](const std::string& why) {
    std::fprintf(stderr, "WebView2 stand-in: %s\n", why.c_str());
    static_cast<void>(completed->Invoke(E_FAIL, nullptr));
  };
  // Until the engine has answered, the waiting task or request holds the only reference to the link.
  if (!profile) {
    link->post([link, fail] { fail("no Linux path for the profile folder (not under Wine?)"); });
    return S_OK;
  }
  link->request({{"op", "start"}, {"userDataFolder", *profile},
                 {"additionalArguments", optionsArguments + ' ' + larkon::environmentVariable("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")}},
                [completed, link, fail](const Json& reply) {
                  if (!flagMember(reply, "ok")) {
                    fail("the engine did not start: " + textMember(reply, "error"));
                    return;
                  }
                  ComPtr<Environment> environment;
                  environment.Attach(new Environment(link));
                  static_cast<void>(completed->Invoke(S_OK, environment.Get()));
                });
  return S_OK;
}

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parentWindow, webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  if (!IsWindow(parentWindow)) return E_INVALIDARG;
  if (controllerMade_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  controllerMade_ = true;
  const ComPtr<webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> completed(handler);
  const std::weak_ptr<EngineLink> weakLink = link_;
  link_->request({{"op", "createView"}}, [completed, weakLink, parentWindow](const Json& reply) {
    const std::shared_ptr<EngineLink> link = weakLink.lock();
    if (!link || !flagMember(reply, "ok")) {
      static_cast<void>(completed->Invoke(E_FAIL, nullptr));
      return;
    }
    if (!IsWindow(parentWindow)) {
      static_cast<void>(completed->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr));
      return;
    }
    ComPtr<Controller> controller;
    controller.Attach(new Controller(link, parentWindow));
    static_cast<void>(completed->Invoke(S_OK, controller.Get()));
    link->send({{"op", "mark"}, {"what", "controller-ready"}});
  });
  return S_OK;
}

}  // namespace standin
