/*
 * Plays the WebView2 environment: it takes the request for a controller, checks it, and queues the
 * completion handler for later delivery through the event queue. The scenario can make the call
 * fail, close the parent window first, withhold the completion or start the events from here.
 * browserOfStart finds or makes the Browser for a start number, and environmentOf gives that
 * browser its one environment object.
 */
#include "double/environment.h"

#include "double/event_queue.h"

namespace webview2_double {

namespace {

HRESULT STDMETHODCALLTYPE environmentCreateController(ComObject* self, HWND parentWindow,
                                                      IUnknown* handler) {
  const CallScope scope(self, "CreateCoreWebView2Controller");
  log(scope.method() + " parentWindow=" + windowText(parentWindow) +
      " handler=" + std::string(handlerVerdict(handler, kControllerCompletedHandler)));
  if (scope.refused()) return kInvalidState;
  if (!handler) return E_INVALIDARG;
  // As a runtime would, refuse a window that does not exist (null, or gone), at once and without
  // completing.
  if (!IsWindow(parentWindow)) return E_INVALIDARG;
  DoubleState& runtime = state();
  // A scenario's status ends the call before the parent window is stored or the handler queued, so
  // no completion follows from it.
  if (runtime.scenario.controllerCallStatus) return *runtime.scenario.controllerCallStatus;
  runtime.parentWindow = parentWindow;
  // Posted before the completion, which so arrives after the window is gone.
  if (runtime.scenario.closeBeforeController) {
    log("close-before-controller posted=" + std::to_string(PostMessageW(parentWindow, WM_CLOSE, 0, 0)));
  }
  if (!runtime.scenario.withholdController) {
    // The queue holds a reference to the handler until delivery. Completion comes through the
    // posted message, not inside this call, so the program sees S_OK first.
    runtime.pendingControllerHandlers.emplace_back(self->browser, handler);
    post(kDeliverController);
  }
  // Independent of the branch above: events start even when the controller is withheld.
  if (runtime.scenario.eventsStart == EventsStart::afterCreateController) startEvents();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE environmentAddNewBrowserVersionAvailable(ComObject* self, IUnknown* handler,
                                                                   EventRegistrationToken* token) {
  return addHandler(self, "add_NewBrowserVersionAvailable", handler, kNewBrowserVersionAvailableHandler,
                    self->browser->newBrowserVersionHandlers, token);
}

const std::vector<Slot>& environmentVtable() {
  static const std::vector<Slot>* const table = new std::vector<Slot>(makeVtable<kEnvironment>({
      {slotOf(kEnvironment, "CreateCoreWebView2Controller"), slot(&environmentCreateController)},
      {slotOf(kEnvironment, "add_NewBrowserVersionAvailable"),
       slot(&environmentAddNewBrowserVersionAvailable)},
  }));
  return *table;
}

}  // namespace

Browser& browserOfStart(uint32_t start) {
  DoubleState& runtime = state();
  // The list stores pointers, so a Browser reference handed out earlier stays valid when the
  // vector grows.
  for (Browser* browser : runtime.browsers) {
    if (browser->number == start) return *browser;
  }
  Browser* const browser = new Browser();
  browser->number = start;
  runtime.browsers.push_back(browser);
  return *browser;
}

ComObject& environmentOf(Browser& browser) {
  if (!browser.environment) browser.environment = makeLifelongObject(environmentVtable(), kEnvironment, browser);
  return *browser.environment;
}

}  // namespace webview2_double
