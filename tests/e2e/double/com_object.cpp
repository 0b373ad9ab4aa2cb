/*
 * Implements the shared IUnknown calls, counting references so that a caller's last release shows
 * even on objects that are never destroyed.
 */
#include "double/com_object.h"

namespace webview2_double {

ComObject* makeLifelongObject(const std::vector<Slot>& table, const InterfaceInfo& info, Browser& browser) {
  // The object points into the table's own storage, so the table must outlive it and not be
  // resized.
  ComObject* const object = new ComObject(table.data(), info, nullptr);
  object->browser = &browser;
  state().objectsMade.push_back(object);
  return object;
}

ComObject* handedOut(ComObject& object) {
  ++object.references;
  object.releasedByCaller = false;
  return &object;
}

HRESULT STDMETHODCALLTYPE queryInterface(ComObject* self, REFIID iid, void** out) {
  const CallScope scope(self, "QueryInterface");
  if (!scope.outPointerValid(out)) return E_POINTER;
  if (iid == IID_IUnknown || iid == self->info->iid) {
    ++self->references;
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  log("REFUSED " + scope.method() + " iid=" + guidText(iid));
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE addRef(ComObject* self) {
  const CallScope scope(self, "AddRef");
  return ++self->references;
}

ULONG STDMETHODCALLTYPE release(ComObject* self) {
  const CallScope scope(self, "Release");
  // Kept in a local because destroy may free the object before the return. A lifelong object
  // starts at 1, handedOut makes it 2, and the caller's Release brings back 1, which sets the
  // flag.
  const ULONG remaining = --self->references;
  if (remaining == 0 && self->destroy) {
    self->destroy(self);
  } else if (remaining == 1 && !self->destroy) {
    self->releasedByCaller = true;  // what is left is the double's own reference
  }
  return remaining;
}

}  // namespace webview2_double
