/*
 * Has the engine host start an engine and gives the program an Environment for it, which can then
 * make one controller. Control runs over one shared EngineLink: createEnvironment opens it, sends
 * the start request and, on a good reply, hands the link to the Environment, which uses it for
 * createView and passes it on to the Controller. Results reach the program through its completion
 * handlers, while bad arguments are refused by the return value. The environment also raises two
 * events, one from a link message and one from a watch on runtime registrations.
 */
#include "standin/environment.h"

#include <wrl/client.h>

#include <cstdio>
#include <string>

#include "base/wide.h"
#include "base/win/environment.h"
#include "base/win/executable_path.h"
#include "standin/controller.h"
#include "standin/event_args.h"
#include "standin/runtime_version.h"
#include "standin/strings.h"

namespace standin {

namespace {

using Microsoft::WRL::ComPtr;

// C:\data and C:/data pass by their second and third characters, \\server\share by its first two.
// The size check keeps index 2 in range.
bool isAbsolute(const std::wstring& path) {
  return (path.size() > 2 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) || path.starts_with(L"\\\\");
}

// An empty string counts as null. With the program at C:\app\tool.exe, null gives
// C:\app\tool.exe.WebView2 and "data" gives C:\app\data.
std::wstring userDataFolderFor(PCWSTR given) {
  if (!given || !*given) return larkon::executablePath() + L".WebView2";
  const std::wstring folder(given);
  return isAbsolute(folder) ? folder : larkon::executableFolder() + L"\\" + folder;
}

}  // namespace

HRESULT createEnvironment(PCWSTR userDataFolder, const std::string& optionsArguments, RuntimeIdentity runtime,
                          webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  // The handler is invoked from a later task or reply, so a reference of our own has to keep it
  // alive until then.
  const ComPtr<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> completed(handler);
  const std::shared_ptr<EngineLink> link = EngineLink::open();
  // The engine makes its profile below the folder, which WebView2 makes when it is missing.
  const std::wstring folder = userDataFolderFor(userDataFolder);
  // The result is ignored: the call also reports failure when the folder already exists.
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::optional<std::string> profile = unixPath(folder + L"\\EBWebView");
  const auto fail = [completed](const std::string& why) {
    std::fprintf(stderr, "WebView2 stand-in: %s\n", why.c_str());
    static_cast<void>(completed->Invoke(E_FAIL, nullptr));
  };
  // Until the engine has answered, the waiting task or request holds the only reference to the link.
  if (!profile) {
    // Posted, not called here, so that the program sees S_OK before its handler runs, as on the
    // other paths.
    link->post([link, fail] { fail("no Linux path for the profile folder (not under Wine?)"); });
    return S_OK;
  }
  const std::string additionalArguments =
      optionsArguments + ' ' + larkon::environmentVariable("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
  // A link without a connection answers with ok false too, so an unreachable host and a failed
  // start both end in fail.
  link->request({{"op", "start"}, {"userDataFolder", *profile}, {"additionalArguments", additionalArguments}},
                [completed, link, fail, runtime = std::move(runtime)](const Json& reply) {
                  if (!flagMember(reply, "ok")) {
                    fail("the engine did not start: " + textMember(reply, "error"));
                    return;
                  }
                  // This local pointer holds the environment through Invoke; a handler that wants
                  // to keep it must take its own reference.
                  const ComPtr<Environment> environment = makeObject<Environment>(link, runtime);
                  static_cast<void>(completed->Invoke(
                      S_OK, programView<webview2::ICoreWebView2Environment>(environment.Get())));
                });
  return S_OK;
}

// The event handler captures a bare this, so it does not keep the environment alive and must be
// removed in the destructor. The watch is the last member and so is destroyed first, before the
// version and handler list its callback uses.
Environment::Environment(std::shared_ptr<EngineLink> link, RuntimeIdentity runtime)
    : link_(std::move(link)), runtime_(std::move(runtime)) {
  link_->on("browserProcessExited", [this](const Json& event) { browserProcessExited(event); });
  if (runtime_.installed) registrationWatch_.emplace([this] { lookForNewerRuntime(); });
}

// A controller was given the same link, which can therefore outlive this object; a handler left in
// it would call into a destroyed environment.
Environment::~Environment() { link_->on("browserProcessExited", {}); }

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parentWindow, webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  if (!IsWindow(parentWindow)) return E_INVALIDARG;
  if (controllerMade_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // Set before the request goes out and never reset, so a second call is refused while the first
  // is pending and also after it has failed.
  controllerMade_ = true;
  const ComPtr<webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> completed(handler);
  // The link stores the reply handler, so a strong capture would make the link keep itself alive
  // while the request is pending.
  const std::weak_ptr<EngineLink> weakLink = link_;
  link_->request({{"op", "createView"}}, [completed, weakLink, parentWindow](const Json& reply) {
    const std::shared_ptr<EngineLink> link = weakLink.lock();
    if (!link || !flagMember(reply, "ok")) {
      static_cast<void>(completed->Invoke(E_FAIL, nullptr));
      return;
    }
    // The window was valid when the request was made, but may have been destroyed while the reply
    // was on its way.
    if (!IsWindow(parentWindow)) {
      static_cast<void>(completed->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr));
      return;
    }
    const ComPtr<Controller> controller = makeObject<Controller>(link, parentWindow);
    static_cast<void>(completed->Invoke(S_OK, controller.Get()));
    // Sent after Invoke returns, so the mark follows whatever the program's handler did with its
    // controller.
    link->send({{"op", "mark"}, {"what", "controller-ready"}});
  });
  return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* versionInfo) {
  if (!versionInfo) return E_POINTER;
  *versionInfo = coTaskMemCopy(runtime_.version);
  return *versionInfo ? S_OK : E_OUTOFMEMORY;
}

HRESULT Environment::add_NewBrowserVersionAvailable(
    webview2::ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) {
  return newBrowserVersionAvailable_.add(handler, token);
}

HRESULT Environment::remove_NewBrowserVersionAvailable(EventRegistrationToken token) {
  return newBrowserVersionAvailable_.remove(token);
}

HRESULT Environment::add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                              EventRegistrationToken* token) {
  return browserProcessExited_.add(handler, token);
}

HRESULT Environment::remove_BrowserProcessExited(EventRegistrationToken token) {
  return browserProcessExited_.remove(token);
}

void Environment::browserProcessExited(const Json& event) {
  const ComPtr<BrowserProcessExitedEventArgs> args = makeObject<BrowserProcessExitedEventArgs>(
      static_cast<BrowserProcessExitKind>(numberMember(event, "exitKind")),
      static_cast<UINT32>(numberMember(event, "processId")));
  // A handler may release the program's last reference; without this one the object could be
  // destroyed while its handler list is still being walked.
  const ComPtr<Environment> keep(this);
  browserProcessExited_.invoke(static_cast<ICoreWebView2Environment*>(this), args.Get());
}

// Once for each version newer than this environment's and than the last one announced.
void Environment::lookForNewerRuntime() {
  const AvailableRuntime available = availableRuntime(L"");
  if (FAILED(available.status) || !available.installed) return;
  const std::wstring& newest = announcedVersion_.empty() ? runtime_.version : announcedVersion_;
  // Versions that cannot be compared count as equal, so they raise nothing.
  if (compareVersions(available.version, newest).value_or(0) <= 0) return;
  // Recorded before the handlers run, so that a look made during one of them does not announce the
  // same version again.
  announcedVersion_ = available.version;
  const ComPtr<Environment> keep(this);
  newBrowserVersionAvailable_.invoke(programView<webview2::ICoreWebView2Environment>(this), nullptr);
}

}  // namespace standin
