/*
 * Answers the calls on a WebView2 controller for the test double: each slot function opens a
 * CallScope, writes a log line and returns a status. controllerVtable binds the functions to their
 * slots by name, and controllerOf makes a browser's controller on first use and returns that same
 * object afterwards. The bounds sit in the process-wide state, so the controllers of different
 * browsers share one rectangle, while accelerator-key handlers are kept per Browser. Once Close
 * has marked the browser closed, the other calls here fail with kInvalidState.
 */
#include "double/controller.h"

#include "double/web_view.h"

namespace webview2_double {

namespace {

HRESULT STDMETHODCALLTYPE controllerPutBounds(ComObject* self, RECT bounds) {
  const HRESULT status = logCall(self, "put_Bounds",
                                 " left=" + std::to_string(bounds.left) + " top=" + std::to_string(bounds.top) +
                                     " right=" + std::to_string(bounds.right) +
                                     " bottom=" + std::to_string(bounds.bottom));
  // A call refused on a closed browser must leave the rectangle alone, since other browsers'
  // controllers read the same one.
  if (status == S_OK) state().bounds = bounds;
  return status;
}

HRESULT STDMETHODCALLTYPE controllerGetBounds(ComObject* self, RECT* bounds) {
  return giveValue(self, "get_Bounds", state().bounds, bounds);
}

HRESULT STDMETHODCALLTYPE controllerMoveFocus(ComObject* self, int32_t reason) {
  return logCall(self, "MoveFocus", " reason=" + std::to_string(reason));
}

HRESULT STDMETHODCALLTYPE controllerAddAcceleratorKeyPressed(ComObject* self, IUnknown* handler,
                                                             EventRegistrationToken* token) {
  return addHandler(self, "add_AcceleratorKeyPressed", handler, kAcceleratorKeyPressedHandler,
                    self->browser->acceleratorKeyHandlers, token);
}

HRESULT STDMETHODCALLTYPE controllerNotifyParentWindowPositionChanged(ComObject* self) {
  return logCall(self, "NotifyParentWindowPositionChanged");
}

// Closes the browser: from now on its objects take only Close and Release, and the handlers
// registered on it are dropped, as the runtime drops them.
HRESULT STDMETHODCALLTYPE controllerClose(ComObject* self) {
  const CallScope scope(self, "Close");
  log(scope.method());
  Browser& browser = *self->browser;
  // CallScope exempts Close from the closed-browser check, so a second Close also returns S_OK and
  // finds the lists already empty.
  browser.closed = true;
  for (std::vector<ComPtr<IUnknown>>* handlers :
       {&browser.webMessageHandlers, &browser.permissionHandlers, &browser.webResourceHandlers,
        &browser.navigationCompletedHandlers, &browser.processFailedHandlers, &browser.acceleratorKeyHandlers,
        &browser.newBrowserVersionHandlers}) {
    // Dropping the ComPtrs releases the program's handlers, so its own Release code may run inside
    // this call.
    handlers->clear();
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controllerGetCoreWebView2(ComObject* self, ComObject** webView) {
  const CallScope scope(self, "get_CoreWebView2");
  log(scope.method());
  if (scope.refused()) return kInvalidState;
  // Tested after the refusal: a null pointer on a closed browser gives kInvalidState, not
  // E_POINTER.
  if (!scope.outPointerValid(webView)) return E_POINTER;
  *webView = handedOut(webViewOf(*self->browser));
  return S_OK;
}

const std::vector<Slot>& controllerVtable() {
  // Built on first use and never destroyed, so the slots stay valid for late calls during process
  // exit.
  static const std::vector<Slot>* const table = new std::vector<Slot>(makeVtable<kController>({
      {slotOf(kController, "put_Bounds"), slot(&controllerPutBounds)},
      {slotOf(kController, "get_Bounds"), slot(&controllerGetBounds)},
      {slotOf(kController, "MoveFocus"), slot(&controllerMoveFocus)},
      {slotOf(kController, "add_AcceleratorKeyPressed"),
       slot(&controllerAddAcceleratorKeyPressed)},
      {slotOf(kController, "NotifyParentWindowPositionChanged"),
       slot(&controllerNotifyParentWindowPositionChanged)},
      {slotOf(kController, "Close"), slot(&controllerClose)},
      {slotOf(kController, "get_CoreWebView2"), slot(&controllerGetCoreWebView2)},
  }));
  return *table;
}

}  // namespace

ComObject& controllerOf(Browser& browser) {
  if (!browser.controller) browser.controller = makeLifelongObject(controllerVtable(), kController, browser);
  return *browser.controller;
}

}  // namespace webview2_double
