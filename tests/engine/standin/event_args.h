#pragma once
// The arguments of the events the stand-in raises, made from the engine host's event messages or
// the view's key messages, and the deferral of a permission request. Each is a COM object with its own reference count;
// the web view hands one to every handler of the event.
//
//   ComPtr<WebMessageReceivedEventArgs> args =
//       makeObject<WebMessageReceivedEventArgs>(L"https://panel.larkon.example/", "\"text\"");
#include <wrl/client.h>

#include <functional>
#include <string>

#include "standin/com_object.h"
#include "standin/interfaces.h"

namespace standin {

namespace webview2 = larkon::webview2;

class WebMessageReceivedEventArgs final
    : public ComObject<WebMessageReceivedEventArgs, webview2::ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageReceivedEventArgs(std::wstring source, const std::string& json);
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override;
  // The posted string itself; E_INVALIDARG (and null) when the page posted another type.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override;

 private:
  std::wstring source_;
  std::wstring json_;
  bool isString_ = false;
  std::wstring string_;
};

class NavigationCompletedEventArgs final
    : public ComObject<NavigationCompletedEventArgs, webview2::ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedEventArgs(bool isSuccess, int webErrorStatus, UINT64 navigationId)
      : isSuccess_(isSuccess), webErrorStatus_(webErrorStatus), navigationId_(navigationId) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) override;
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* webErrorStatus) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) override;

 private:
  bool isSuccess_;
  int webErrorStatus_;
  UINT64 navigationId_;
};

// The answer goes to `answered` once: when the event's handlers have returned and every deferral
// taken has been completed, whichever is later.
class PermissionRequestedEventArgs final
    : public ComObject<PermissionRequestedEventArgs, ICoreWebView2PermissionRequestedEventArgsWithDeferral> {
 public:
  PermissionRequestedEventArgs(std::wstring uri, webview2::PermissionKind kind, bool userInitiated,
                               std::function<void(webview2::PermissionState)> answered)
      : uri_(std::move(uri)), kind_(kind), userInitiated_(userInitiated), answered_(std::move(answered)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_PermissionKind(webview2::PermissionKind* kind) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) override;
  HRESULT STDMETHODCALLTYPE get_State(webview2::PermissionState* state) override;
  HRESULT STDMETHODCALLTYPE put_State(webview2::PermissionState state) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;

  // Called by the web view after the handlers, and by each deferral's Complete.
  void handlersReturned();
  void deferralCompleted();

 private:
  void answerWhenDue();

  std::wstring uri_;
  webview2::PermissionKind kind_;
  bool userInitiated_;
  webview2::PermissionState state_ = webview2::permissionStateDefault;
  std::function<void(webview2::PermissionState)> answered_;
  bool handlersDone_ = false;
  int openDeferrals_ = 0;
};

// A failure of one of the engine's processes, as the engine host reported it. No frame infos
// (only the failure of a frame's own renderer has them), no description or module path.
class ProcessFailedEventArgs final
    : public ComObject<ProcessFailedEventArgs, ICoreWebView2ProcessFailedEventArgs3,
                       ICoreWebView2ProcessFailedEventArgs2, ICoreWebView2ProcessFailedEventArgs> {
 public:
  ProcessFailedEventArgs(ProcessFailedKind kind, ProcessFailedReason reason, int exitCode)
      : kind_(kind), reason_(reason), exitCode_(exitCode) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) override;
  HRESULT STDMETHODCALLTYPE get_Reason(ProcessFailedReason* reason) override;
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* exitCode) override;
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override;
  HRESULT STDMETHODCALLTYPE get_FrameInfosForFailedProcess(IUnknown** frames) override;
  HRESULT STDMETHODCALLTYPE get_FailureSourceModulePath(LPWSTR* path) override;

 private:
  ProcessFailedKind kind_;
  ProcessFailedReason reason_;
  int exitCode_;
};

class BrowserProcessExitedEventArgs final
    : public ComObject<BrowserProcessExitedEventArgs, ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  BrowserProcessExitedEventArgs(BrowserProcessExitKind kind, UINT32 processId) : kind_(kind), processId_(processId) {}
  HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(BrowserProcessExitKind* kind) override;
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* processId) override;

 private:
  BrowserProcessExitKind kind_;
  UINT32 processId_;
};

// One key message of the web view's window; Handled is what the handlers leave in it.
class AcceleratorKeyPressedEventArgs final
    : public ComObject<AcceleratorKeyPressedEventArgs, ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  AcceleratorKeyPressedEventArgs(KeyEventKind kind, UINT virtualKey, LPARAM lParam)
      : kind_(kind), virtualKey_(virtualKey), lParam_(lParam) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(KeyEventKind* kind) override;
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) override;
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) override;
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(PhysicalKeyStatus* status) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  [[nodiscard]] bool handled() const { return handled_; }

 private:
  KeyEventKind kind_;
  UINT virtualKey_;
  LPARAM lParam_;
  bool handled_ = false;
};

class Deferral final : public ComObject<Deferral, ICoreWebView2Deferral> {
 public:
  explicit Deferral(PermissionRequestedEventArgs* args) : args_(args) {}
  // A second Complete is refused.
  HRESULT STDMETHODCALLTYPE Complete() override;

 private:
  Microsoft::WRL::ComPtr<PermissionRequestedEventArgs> args_;
};

}  // namespace standin
