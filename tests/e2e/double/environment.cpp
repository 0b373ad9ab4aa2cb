#include "double/environment.h"

#include "double/event_queue.h"

namespace webview2_double {

namespace {

HRESULT STDMETHODCALLTYPE environmentCreateController(ComObject*, HWND parentWindow,
                                                      IUnknown* handler) {
  const CallScope scope("Environment.CreateCoreWebView2Controller");
  log(scope.method() + " parentWindow=" + windowText(parentWindow) +
      " handler=" + std::string(handlerVerdict(handler, kControllerCompletedHandler)));
  if (!handler) return E_INVALIDARG;
  // As a runtime would, refuse a window that does not exist (null, or gone), at once and without
  // completing.
  if (!IsWindow(parentWindow)) return E_INVALIDARG;
  DoubleState& runtime = state();
  if (runtime.scenario.controllerCallStatus) return *runtime.scenario.controllerCallStatus;
  runtime.parentWindow = parentWindow;
  // Posted before the completion, which so arrives after the window is gone.
  if (runtime.scenario.closeBeforeController) {
    log("close-before-controller posted=" + std::to_string(PostMessageW(parentWindow, WM_CLOSE, 0, 0)));
  }
  if (!runtime.scenario.withholdController) {
    runtime.pendingControllerHandlers.emplace_back(handler);
    post(kDeliverController);
  }
  if (runtime.scenario.eventsStart == EventsStart::afterCreateController) startEvents();
  return S_OK;
}

const std::vector<Slot>& environmentVtable() {
  static const std::vector<Slot>* const table = new std::vector<Slot>(makeVtable<kEnvironment>({
      {slotOf(kEnvironment, "CreateCoreWebView2Controller"),
       slot(&environmentCreateController)},
  }));
  return *table;
}

}  // namespace

ComObject& environmentObject() {
  static ComObject* const object = makeLifelongObject(environmentVtable(), kEnvironment);
  return *object;
}

}  // namespace webview2_double
