#include "double/controller.h"

#include "double/web_view.h"

namespace webview2_double {

namespace {

HRESULT STDMETHODCALLTYPE controllerPutBounds(ComObject*, RECT bounds) {
  const CallScope scope("Controller.put_Bounds");
  log(scope.method() + " left=" + std::to_string(bounds.left) +
      " top=" + std::to_string(bounds.top) + " right=" + std::to_string(bounds.right) +
      " bottom=" + std::to_string(bounds.bottom));
  state().bounds = bounds;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controllerGetBounds(ComObject*, RECT* bounds) {
  return giveValue("Controller.get_Bounds", state().bounds, bounds);
}

HRESULT STDMETHODCALLTYPE controllerMoveFocus(ComObject*, int32_t reason) {
  const CallScope scope("Controller.MoveFocus");
  log(scope.method() + " reason=" + std::to_string(reason));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controllerAddAcceleratorKeyPressed(ComObject*, IUnknown* handler,
                                                             EventRegistrationToken* token) {
  return addHandler("Controller.add_AcceleratorKeyPressed", handler, kAcceleratorKeyPressedHandler,
                    state().acceleratorKeyHandlers, token);
}

HRESULT STDMETHODCALLTYPE controllerNotifyParentWindowPositionChanged(ComObject*) {
  const CallScope scope("Controller.NotifyParentWindowPositionChanged");
  log(scope.method());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controllerGetCoreWebView2(ComObject*, ComObject** webView) {
  const CallScope scope("Controller.get_CoreWebView2");
  log(scope.method());
  if (!scope.outPointerValid(webView)) return E_POINTER;
  ComObject& object = webViewObject();
  ++object.references;
  *webView = &object;
  return S_OK;
}

const std::vector<Slot>& controllerVtable() {
  static const std::vector<Slot>* const table = new std::vector<Slot>(makeVtable<kController>({
      {slotOf(kController, "put_Bounds"), slot(&controllerPutBounds)},
      {slotOf(kController, "get_Bounds"), slot(&controllerGetBounds)},
      {slotOf(kController, "MoveFocus"), slot(&controllerMoveFocus)},
      {slotOf(kController, "add_AcceleratorKeyPressed"),
       slot(&controllerAddAcceleratorKeyPressed)},
      {slotOf(kController, "NotifyParentWindowPositionChanged"),
       slot(&controllerNotifyParentWindowPositionChanged)},
      {slotOf(kController, "get_CoreWebView2"), slot(&controllerGetCoreWebView2)},
  }));
  return *table;
}

}  // namespace

ComObject& controllerObject() {
  static ComObject* const object = makeLifelongObject(controllerVtable(), kController);
  return *object;
}

}  // namespace webview2_double
