#include "double/com_object.h"

namespace webview2_double {

ComObject* makeLifelongObject(const std::vector<Slot>& table, const InterfaceInfo& info) {
  ComObject* const object = new ComObject(table.data(), info, nullptr);
  state().objectsMade.push_back(object);
  return object;
}

std::string methodName(const ComObject* self, std::string_view method) {
  return std::string(self->info->name) + "." + std::string(method);
}

HRESULT STDMETHODCALLTYPE queryInterface(ComObject* self, REFIID iid, void** out) {
  const CallScope scope(methodName(self, "QueryInterface"));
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
  const CallScope scope(methodName(self, "AddRef"));
  return ++self->references;
}

ULONG STDMETHODCALLTYPE release(ComObject* self) {
  const CallScope scope(methodName(self, "Release"));
  const ULONG remaining = --self->references;
  if (remaining == 0 && self->destroy) self->destroy(self);
  return remaining;
}

}  // namespace webview2_double
