/*
 * Keeps parent, bounds and visibility here, so that the getters answer without asking the engine,
 * and passes each change on to the view window. closed_ splits the life in two: after Close the
 * setters, MoveFocus and get_CoreWebView2 fail with ERROR_INVALID_STATE, while the plain getters
 * go on giving the last values. The web view is handed out by reference and shut down together
 * with the controller.
 */
#include "standin/controller.h"

namespace standin {

namespace {

constexpr HRESULT closedResult = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

}  // namespace

Controller::Controller(std::shared_ptr<EngineLink> link, HWND parent)
    : link_(std::move(link)), parent_(parent), view_(std::make_unique<ViewWindow>(parent, link_)) {
  // Attach adopts the new object without an AddRef; a plain assignment would add a reference that
  // nobody releases.
  webView_.Attach(new WebView(link_));
}

Controller::~Controller() { Close(); }

HRESULT Controller::get_IsVisible(BOOL* isVisible) {
  if (!isVisible) return E_POINTER;
  *isVisible = visible_ ? TRUE : FALSE;
  return S_OK;
}

HRESULT Controller::put_IsVisible(BOOL isVisible) {
  if (closed_) return closedResult;
  visible_ = isVisible != FALSE;
  view_->setVisible(visible_);
  return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
  if (!bounds) return E_POINTER;
  *bounds = bounds_;
  return S_OK;
}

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

HRESULT Controller::get_ParentWindow(HWND* parentWindow) {
  if (!parentWindow) return E_POINTER;
  *parentWindow = parent_;
  return S_OK;
}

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
  // The destructor comes here again after an explicit Close, when webView_ and view_ are already
  // null.
  if (closed_) return S_OK;
  // Set before the teardown, so that a call coming back in meanwhile is refused instead of
  // reaching half-released members.
  closed_ = true;
  webView_->close();
  webView_.Reset();
  view_.reset();
  acceleratorKeyPressed_.clear();
  link_->send({{"op", "close"}});
  return S_OK;
}

HRESULT Controller::get_CoreWebView2(webview2::ICoreWebView2** coreWebView2) {
  if (!coreWebView2) return E_POINTER;
  if (closed_) {
    *coreWebView2 = nullptr;
    return closedResult;
  }
  *coreWebView2 = webView_.Get();
  // The caller's own reference, which it must release; webView_ keeps the controller's.
  webView_->AddRef();
  return S_OK;
}

}  // namespace standin
