/*
 * Turns the program's COM calls into JSON messages on the engine link, and the link's events into
 * argument objects handed to the registered handlers. Calls that send do so without waiting for
 * the engine: S_OK means the message was passed on, and the outcome arrives later as an event or,
 * for the two script calls, in a completion handler. Settings and the current address are answered
 * from members here. The constructor subscribes to three events, while process failures enter
 * through two public methods. All of it shares closed_, which close() sets once and nothing
 * resets.
 */
#include "standin/web_view.h"

#include <cwchar>

#include "base/wide.h"
#include "standin/bare_echo.h"
#include "standin/clipboard.h"
#include "standin/event_args.h"
#include "standin/interfaces.h"
#include "standin/strings.h"

namespace standin {

namespace {

using Microsoft::WRL::ComPtr;

// ERROR_INVALID_STATE is 5023 (0x139F), so the program sees 0x8007139F.
constexpr HRESULT closedResult = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
constexpr size_t maxStringDocument = 2 * 1024 * 1024;

// Callers test the pointer for null before they come here.
std::string utf8(LPCWSTR text) { return larkon::narrow(text); }

ComPtr<ProcessFailedEventArgs> processFailedArgs(const Json& event) {
  return makeObject<ProcessFailedEventArgs>(static_cast<ProcessFailedKind>(numberMember(event, "kind")),
                                            static_cast<ProcessFailedReason>(numberMember(event, "reason")),
                                            static_cast<int>(numberMember(event, "exitCode")));
}

}  // namespace

// The callbacks hold a bare this, not a reference, so the link does not keep the web view alive.
// In return close() has to take them off the link before the object goes, which the destructor
// makes sure of.
WebView::WebView(std::shared_ptr<EngineLink> link) : link_(std::move(link)) {
  link_->on("navigationCompleted", [this](const Json& event) { navigationCompleted(event); });
  link_->on("webMessage", [this](const Json& event) { webMessageReceived(event); });
  link_->on("permissionRequested", [this](const Json& event) { permissionRequested(event); });
}

WebView::~WebView() { close(); }

// Runs its body once, so the destructor may follow an explicit close. closed_ is set before the
// lists are cleared: releasing a handler can run the program's code, and a call made from there
// already gets closedResult.
void WebView::close() {
  if (closed_) return;
  closed_ = true;
  for (const char* event : {"navigationCompleted", "webMessage", "permissionRequested"}) link_->on(event, {});
  navigationCompleted_.clear();
  webMessageReceived_.clear();
  permissionRequested_.clear();
  webResourceRequested_.clear();
  processFailed_.clear();
}

void WebView::processFailed(const Json& event) {
  if (closed_) return;
  // A handler may drop the program's last reference to the web view; this one keeps the object and
  // its handler list alive until invoke returns.
  const ComPtr<WebView> keep(this);
  const ComPtr<ProcessFailedEventArgs> args = processFailedArgs(event);
  processFailed_.invoke(this, programView<webview2::ICoreWebView2ProcessFailedEventArgs>(args.Get()));
}

void WebView::browserProcessFailed(const Json& event) {
  if (closed_) return;
  const ComPtr<WebView> keep(this);
  // close() empties processFailed_, so the list is copied first and the copy is invoked. A handler
  // that calls the web view from here gets closedResult, and a second report stops at the closed_
  // test above.
  const HandlerList<webview2::ICoreWebView2ProcessFailedEventHandler> handlers = processFailed_;
  close();
  const ComPtr<ProcessFailedEventArgs> args = processFailedArgs(event);
  handlers.invoke(this, programView<webview2::ICoreWebView2ProcessFailedEventArgs>(args.Get()));
}

HRESULT WebView::get_Settings(webview2::ICoreWebView2Settings** settings) {
  if (!settings) return E_POINTER;
  if (closed_) return closedResult;
  // The program reads the thread's last error after this call: making the object must not set it.
  const DWORD lastError = GetLastError();
  // Made on the first call and kept, so later calls give out the same object and settings changed
  // through it persist.
  if (!settings_) settings_ = makeObject<Settings>();
  SetLastError(lastError);
  *settings = settings_.Get();
  // This reference is the caller's to release; settings_ keeps its own.
  settings_->AddRef();
  return S_OK;
}

// source_ changes only when a navigation completes, so just after Navigate this still gives the
// previous address, or about:blank before the first one.
HRESULT WebView::get_Source(LPWSTR* uri) {
  if (!uri) return E_POINTER;
  if (closed_) return closedResult;
  *uri = coTaskMemCopy(source_);
  return *uri ? S_OK : E_OUTOFMEMORY;
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  if (!uri) return E_INVALIDARG;
  if (closed_) return closedResult;
  link_->send({{"op", "navigate"}, {"url", utf8(uri)}});
  return S_OK;
}

HRESULT WebView::NavigateToString(LPCWSTR htmlContent) {
  // The limit counts UTF-16 bytes without the terminator: 1,048,576 units make 2,097,152 bytes and
  // pass, one unit more is refused. The UTF-8 text sent may have another length.
  if (!htmlContent || std::wcslen(htmlContent) * sizeof(wchar_t) > maxStringDocument) return E_INVALIDARG;
  if (closed_) return closedResult;
  link_->send({{"op", "navigateToString"}, {"html", utf8(htmlContent)}});
  return S_OK;
}

HRESULT WebView::add_NavigationCompleted(webview2::ICoreWebView2NavigationCompletedEventHandler* handler,
                                         EventRegistrationToken* token) {
  // Refused once closed, as close() has already cleared the list and would not release a handler
  // added afterwards.
  return closed_ ? closedResult : navigationCompleted_.add(handler, token);
}

HRESULT WebView::remove_NavigationCompleted(EventRegistrationToken token) { return navigationCompleted_.remove(token); }

HRESULT WebView::add_PermissionRequested(webview2::ICoreWebView2PermissionRequestedEventHandler* handler,
                                         EventRegistrationToken* token) {
  return closed_ ? closedResult : permissionRequested_.add(handler, token);
}

HRESULT WebView::remove_PermissionRequested(EventRegistrationToken token) { return permissionRequested_.remove(token); }

HRESULT WebView::add_WebMessageReceived(webview2::ICoreWebView2WebMessageReceivedEventHandler* handler,
                                        EventRegistrationToken* token) {
  return closed_ ? closedResult : webMessageReceived_.add(handler, token);
}

HRESULT WebView::remove_WebMessageReceived(EventRegistrationToken token) { return webMessageReceived_.remove(token); }

HRESULT WebView::add_ProcessFailed(webview2::ICoreWebView2ProcessFailedEventHandler* handler,
                                   EventRegistrationToken* token) {
  return closed_ ? closedResult : processFailed_.add(handler, token);
}

HRESULT WebView::remove_ProcessFailed(EventRegistrationToken token) { return processFailed_.remove(token); }

HRESULT WebView::Reload() {
  if (closed_) return closedResult;
  link_->send({{"op", "reload"}, {"ignoreCache", false}});
  return S_OK;
}

HRESULT WebView::add_WebResourceRequested(webview2::ICoreWebView2WebResourceRequestedEventHandler* handler,
                                          EventRegistrationToken* token) {
  return closed_ ? closedResult : webResourceRequested_.add(handler, token);
}

// The two script calls: the source to the engine, and its reply (the member named result) to the
// completion handler. The handlers arrive as IUnknown in the program's declarations; they are the
// handler interfaces themselves, as WebView2 takes them.
template <class Handler>
HRESULT WebView::scriptRequest(const char* op, LPCWSTR javaScript, IUnknown* handler,
                               const char* result) {
  if (!javaScript) return E_INVALIDARG;
  if (closed_) return closedResult;
  // Holds a reference until the reply comes, since the program may release its own on return. A
  // null handler is allowed: the script is still sent and its reply dropped. The callback uses
  // nothing of the web view, but it keeps the result pointer, so callers must pass a string that
  // outlives the request, such as a literal.
  ComPtr<Handler> completed(static_cast<Handler*>(handler));
  link_->request({{"op", op}, {"source", utf8(javaScript)}}, [completed, result](const Json& reply) {
    if (!completed) return;
    const bool ok = flagMember(reply, "ok");
    const std::wstring text = larkon::wide(textMember(reply, result));
    // The text lives only for the length of Invoke, so a handler that needs it longer must copy
    // it. On failure it gets E_FAIL and null.
    static_cast<void>(completed->Invoke(ok ? S_OK : E_FAIL, ok ? text.c_str() : nullptr));
  });
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(LPCWSTR javaScript, IUnknown* handler) {
  return scriptRequest<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      "addScript", javaScript, handler, "scriptId");
}

// The id is the one the completion handler of AddScriptToExecuteOnDocumentCreated received.
HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  if (!id) return E_INVALIDARG;
  if (closed_) return closedResult;
  link_->send({{"op", "removeScript"}, {"scriptId", utf8(id)}});
  return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR javaScript, IUnknown* handler) {
  return scriptRequest<ICoreWebView2ExecuteScriptCompletedHandler>("executeScript", javaScript,
                                                                   handler, "json");
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR webMessageAsJson) {
  if (!webMessageAsJson) return E_INVALIDARG;
  const std::string json = utf8(webMessageAsJson);
  // Tested before closed_, so malformed text gives E_INVALIDARG even on a closed web view. {"a":1}
  // passes, {a:1} does not. The text goes on as written, not reformatted.
  if (!Json::accept(json)) return E_INVALIDARG;
  if (closed_) return closedResult;
  link_->send({{"op", "postMessage"}, {"text", json}, {"isJson", true}});
  return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR webMessageAsString) {
  if (!webMessageAsString) return E_INVALIDARG;
  if (closed_) return closedResult;
  // Same op as the JSON form; isJson alone tells them apart, so the text needs no syntax check.
  link_->send({{"op", "postMessage"}, {"text", utf8(webMessageAsString)}, {"isJson", false}});
  return S_OK;
}

void WebView::navigationCompleted(const Json& event) {
  // Set before the handlers run, so get_Source called in one gives the new address. A failed
  // navigation updates it too.
  source_ = larkon::wide(textMember(event, "source"));
  const ComPtr<NavigationCompletedEventArgs> args = makeObject<NavigationCompletedEventArgs>(
      flagMember(event, "isSuccess"), static_cast<int>(numberMember(event, "webErrorStatus")),
      static_cast<UINT64>(numberMember(event, "navigationId")));
  // Needed beyond the handlers as well: link_ is used after they return.
  const ComPtr<WebView> keep(this);
  navigationCompleted_.invoke(this, args.Get());
  // Sent after the handlers return, so it follows whatever they sent themselves.
  link_->send({{"op", "mark"}, {"what", "navigation-completed"}});
}

void WebView::webMessageReceived(const Json& event) {
  // When the bare echo is wanted and takes the message, the program's handlers do not see it; if
  // it declines, the message goes on to them as usual.
  if (bareEchoWanted() && answerAsBareEcho(*link_, event)) return;
  const ComPtr<WebMessageReceivedEventArgs> args =
      makeObject<WebMessageReceivedEventArgs>(larkon::wide(textMember(event, "source")), textMember(event, "json"));
  const ComPtr<WebView> keep(this);
  webMessageReceived_.invoke(this, args.Get());
}

void WebView::permissionRequested(const Json& event) {
  const std::int64_t requestId = numberMember(event, "requestId");
  // The answer may be given after this method returns, so the callback copies the request's id and
  // holds the link weakly: an argument object the program keeps does not prolong the link, and an
  // answer after the link's end is dropped.
  std::weak_ptr<EngineLink> link = link_;
  const ComPtr<PermissionRequestedEventArgs> args = makeObject<PermissionRequestedEventArgs>(
      larkon::wide(textMember(event, "uri")), static_cast<webview2::PermissionKind>(numberMember(event, "kind")),
      flagMember(event, "userInitiated"), [link, requestId](webview2::PermissionState state) {
        const auto alive = link.lock();
        if (!alive) return;
        Json answer = {{"op", "permissionAnswer"}, {"requestId", requestId}, {"state", static_cast<int>(state)}};
        // An allowed clipboard read reads what the Windows clipboard holds now.
        if (state == webview2::permissionStateAllow) answer["clipboardText"] = larkon::narrow(clipboardText(nullptr));
        alive->send(answer);
      });
  const ComPtr<WebView> keep(this);
  permissionRequested_.invoke(this, args.Get());
  // Has to follow invoke, when each handler has had its chance to set a state.
  args->handlersReturned();
}

}  // namespace standin
