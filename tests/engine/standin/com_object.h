#pragma once
// The IUnknown part of the stand-in's COM objects: a reference count that deletes the object when
// it reaches zero, and QueryInterface for IUnknown and the object's one interface (answered for
// a derived interface too, by its base's id).
//
//   class Settings final : public ComObject<Settings, webview2::ICoreWebView2Settings> { ... };
//   Settings* settings = new Settings;   // one reference, the creator's
//   settings->Release();                 // deleted
#include <windows.h>
#include <objbase.h>

#include <atomic>

namespace standin {

template <class Derived, class Interface>
class ComObject : public Interface {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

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
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace standin
