#pragma once
// The IUnknown part of the stand-in's COM objects: the program's own handler base
// (window/webview2/handler_object.h: QueryInterface for IUnknown and the object's one interface,
// answered for a derived interface too by its base's id, and a reference count), whose last
// Release here deletes the object.
//
//   class Settings final : public ComObject<Settings, webview2::ICoreWebView2Settings> { ... };
//   Settings* settings = new Settings;   // one reference, the creator's
//   settings->Release();                 // deleted
#include "window/webview2/handler_object.h"

namespace standin {

template <class Derived, class Interface>
class ComObject : public larkon::HandlerObject<Interface> {
 public:
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = larkon::HandlerObject<Interface>::Release();
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ~ComObject() = default;
};

}  // namespace standin
