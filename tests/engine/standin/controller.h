#pragma once
// The controller: the web view's window in the program's window (bounds, visibility, focus, parent)
// and its one web view. Releasing the last reference closes it, as Close does. When the engine's
// browser ends, it closes by itself (its window goes) and its web view raises ProcessFailed
// (browser process exited); other failures are the web view's alone.
//
//   ComPtr<Controller> controller = makeObject<Controller>(link, parentWindow);
//   controller->put_Bounds(clientArea);
#include <wrl/client.h>

#include <memory>

#include "standin/com_object.h"
#include "standin/engine_link.h"
#include "standin/handler_list.h"
#include "standin/view_window.h"
#include "standin/web_view.h"

namespace standin {

class Controller final : public ComObject<Controller, webview2::ICoreWebView2Controller> {
 public:
  Controller(std::shared_ptr<EngineLink> link, HWND parent);
  ~Controller();

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  // Keyboard focus into the page, whatever the reason.
  HRESULT STDMETHODCALLTYPE MoveFocus(webview2::MoveFocusReason reason) override;
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  // Raised for the keys the runtime offers the program before the page and the browser get them.
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(webview2::ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) override;
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) override;
  // Nothing of the page's stays outside the window (the engine opens no pop-up windows).
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(webview2::ICoreWebView2** coreWebView2) override;

 private:
  // The closed state: the window goes, the handlers are released, the events stop.
  void enterClosedState();
  void processFailed(const Json& event);
  bool acceleratorKeyPressed(const KeyMessage& key);

  std::shared_ptr<EngineLink> link_;
  HWND parent_;
  std::unique_ptr<ViewWindow> view_;
  Microsoft::WRL::ComPtr<WebView> webView_;
  RECT bounds_{};
  bool visible_ = true;
  bool closed_ = false;
  bool answeringKey_ = false;
  HandlerList<webview2::ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKeyPressed_;
};

}  // namespace standin
