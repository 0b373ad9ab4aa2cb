#pragma once
// The IUnknown part of the stand-in's COM objects: the program's own handler base
// (window/webview2/handler_object.h: QueryInterface for IUnknown and the object's one interface,
// answered for a derived interface too by its base's id, and a reference count), whose last
// Release here deletes the object. The interfaces it derives from that have ids of their own are
// named after it, to be answered too (the same pointer: one chain of single inheritance).
// makeObject gives a new object in a ComPtr that holds its one reference.
//
//   class Settings final : public ComObject<Settings, webview2::ICoreWebView2Settings> { ... };
//   class Args final : public ComObject<Args, IArgs3, IArgs2, IArgs> { ... };
//   ComPtr<Settings> settings = makeObject<Settings>();   // deleted with the last reference
#include <wrl/client.h>

#include <type_traits>
#include <utility>

#include "window/webview2/handler_object.h"

namespace standin {

template <class Derived, class Interface, class... AlsoAnswered>
class ComObject : public larkon::HandlerObject<Interface> {
  static_assert((std::is_base_of_v<AlsoAnswered, Interface> && ...));

 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void** object) override {
    if (object && (IsEqualIID(requested, AlsoAnswered::iid) || ...)) {
      *object = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    return larkon::HandlerObject<Interface>::QueryInterface(requested, object);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = larkon::HandlerObject<Interface>::Release();
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ~ComObject() = default;
};

// Not ComPtr's Attach: MinGW's takes a reference of its own (Microsoft's does not), and the object
// would never be deleted. Made from the pointer, both take one; the creator's then goes.
template <class Object, class... Arguments>
Microsoft::WRL::ComPtr<Object> makeObject(Arguments&&... arguments) {
  Object* const made = new Object(std::forward<Arguments>(arguments)...);
  Microsoft::WRL::ComPtr<Object> held(made);
  made->Release();
  return held;
}

}  // namespace standin
