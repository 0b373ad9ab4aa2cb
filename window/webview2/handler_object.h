#pragma once
// The IUnknown part of an object the program hands to WebView2 (a handler, the environment
// options) and keeps alive for as long as WebView2 may call it: it answers its own interface and
// IUnknown, and counts references only because COM asks it to. The owner derives from it and
// implements the interface's own methods (a handler's Invoke).
//
//   class Completed final : public HandlerObject<webview2::ICoreWebView2NavigationCompletedEventHandler> {
//     HRESULT STDMETHODCALLTYPE Invoke(webview2::ICoreWebView2*, ...Args*) override;
//   };
#include <atomic>

#include "window/webview2/webview2.h"

namespace larkon {

template <class Interface>
class HandlerObject : public Interface {
 public:
  HandlerObject() = default;
  HandlerObject(const HandlerObject&) = delete;
  HandlerObject& operator=(const HandlerObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(requested, IID_IUnknown) || IsEqualIID(requested, Interface::iid)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }

 protected:
  ~HandlerObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace larkon
