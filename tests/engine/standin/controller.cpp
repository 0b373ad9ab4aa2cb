#include "standin/controller.h"

#include "base/wide.h"
#include "standin/event_args.h"

namespace standin {

namespace {

using Microsoft::WRL::ComPtr;

constexpr HRESULT closedResult = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

template <class Value>
HRESULT readOpen(bool closed, const Value& value, Value* out) {
  if (!out) return E_POINTER;
  if (closed) return closedResult;
  *out = value;
  return S_OK;
}

}  // namespace

Controller::Controller(std::shared_ptr<EngineLink> link, HWND parent)
    : link_(std::move(link)),
      parent_(parent),
      view_(std::make_unique<ViewWindow>(parent, link_,
                                         [this](const KeyMessage& key) { return acceleratorKeyPressed(key); })) {
  webView_ = makeObject<WebView>(link_);
  link_->on("processFailed", [this](const Json& event) { processFailed(event); });
  link_->on("clipboardChanged",
            [this](const Json& event) { view_->putOnClipboard(larkon::wide(textMember(event, "text"))); });
}

Controller::~Controller() { Close(); }

HRESULT Controller::get_IsVisible(BOOL* isVisible) { return readOpen(closed_, visible_ ? TRUE : FALSE, isVisible); }

HRESULT Controller::put_IsVisible(BOOL isVisible) {
  if (closed_) return closedResult;
  visible_ = isVisible != FALSE;
  view_->setVisible(visible_);
  return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) { return readOpen(closed_, bounds_, bounds); }

HRESULT Controller::put_Bounds(RECT bounds) {
  if (closed_) return closedResult;
  bounds_ = bounds;
  view_->setBounds(bounds);
  return S_OK;
}

HRESULT Controller::MoveFocus(webview2::MoveFocusReason) {
  if (closed_) return closedResult;
  view_->focus();
  return S_OK;
}

HRESULT Controller::add_AcceleratorKeyPressed(webview2::ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                              EventRegistrationToken* token) {
  return closed_ ? closedResult : acceleratorKeyPressed_.add(handler, token);
}

HRESULT Controller::remove_AcceleratorKeyPressed(EventRegistrationToken token) {
  return acceleratorKeyPressed_.remove(token);
}

HRESULT Controller::get_ParentWindow(HWND* parentWindow) { return readOpen(closed_, parent_, parentWindow); }

HRESULT Controller::put_ParentWindow(HWND parentWindow) {
  if (closed_) return closedResult;
  // Checked before anything changes, so a bad handle leaves the old parent in place.
  if (!IsWindow(parentWindow)) return E_INVALIDARG;
  parent_ = parentWindow;
  view_->setParent(parentWindow);
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() { return closed_ ? closedResult : S_OK; }

HRESULT Controller::Close() {
  if (closed_) return S_OK;
  const ComPtr<WebView> webView = std::move(webView_);
  enterClosedState();
  webView->close();
  link_->send({{"op", "close"}});
  return S_OK;
}

HRESULT Controller::get_CoreWebView2(webview2::ICoreWebView2** coreWebView2) {
  if (!coreWebView2) return E_POINTER;
  *coreWebView2 = nullptr;
  if (closed_) return closedResult;
  *coreWebView2 = webView_.Get();
  webView_->AddRef();
  return S_OK;
}

void Controller::enterClosedState() {
  closed_ = true;
  link_->on("processFailed", {});
  link_->on("clipboardChanged", {});
  acceleratorKeyPressed_.clear();
  if (answeringKey_) {
    // The window's thread waits for the answer on this key: the window goes once it has it.
    link_->post([view = std::shared_ptr<ViewWindow>(std::move(view_))] {});
  } else {
    view_.reset();
  }
}

// The browser's end closes the controller and the web view before the web view's handlers hear of
// it: by then every call on them fails, and their picture has gone.
void Controller::processFailed(const Json& event) {
  const auto kind = static_cast<ProcessFailedKind>(numberMember(event, "kind"));
  if (kind != browserProcessExited) {
    webView_->processFailed(event);
    return;
  }
  const ComPtr<Controller> keep(this);
  const ComPtr<WebView> webView = std::move(webView_);
  enterClosedState();
  webView->browserProcessFailed(event);
}

bool Controller::acceleratorKeyPressed(const KeyMessage& key) {
  if (closed_) return false;
  const ComPtr<AcceleratorKeyPressedEventArgs> args =
      makeObject<AcceleratorKeyPressedEventArgs>(key.kind, key.virtualKey, key.lParam);
  const ComPtr<Controller> keep(this);
  answeringKey_ = true;
  acceleratorKeyPressed_.invoke(static_cast<webview2::ICoreWebView2Controller*>(this),
                                programView<webview2::ICoreWebView2AcceleratorKeyPressedEventArgs>(args.Get()));
  answeringKey_ = false;
  return args->handled();
}

}  // namespace standin
