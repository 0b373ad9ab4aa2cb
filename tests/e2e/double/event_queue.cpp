#include "double/event_queue.h"

#include "double/com_object.h"
#include "double/controller.h"
#include "double/environment.h"
#include "double/event_args.h"
#include "double/web_view.h"

namespace webview2_double {

namespace {

constexpr wchar_t kQueueWindowClass[] = L"LarkonWebView2DoubleQueue";

void deliverEnvironment() {
  DoubleState& runtime = state();
  if (runtime.pendingEnvironmentHandlers.empty()) return;
  const ComPtr<IUnknown> handler = runtime.pendingEnvironmentHandlers.front();
  runtime.pendingEnvironmentHandlers.pop_front();
  const HRESULT status = runtime.scenario.environmentStatus;
  log("completion Environment status=" + hex8(status));
  invokeHandler(handler.Get(), status, FAILED(status) ? nullptr : &environmentObject());
}

void deliverController() {
  DoubleState& runtime = state();
  if (runtime.pendingControllerHandlers.empty()) return;
  const ComPtr<IUnknown> handler = runtime.pendingControllerHandlers.front();
  runtime.pendingControllerHandlers.pop_front();
  const HRESULT status = runtime.scenario.controllerStatus;
  log("completion Controller status=" + hex8(status));
  invokeHandler(handler.Get(), status, FAILED(status) ? nullptr : &controllerObject());
}

// Calls every registered handler with (web view, args); lines logged meanwhile carry during=.
void raiseEvent(std::string_view eventName, const std::vector<ComPtr<IUnknown>>& registered,
                ComObject* args) {
  if (registered.empty()) {
    log("UNDELIVERED " + std::string(eventName) + " no handler registered");
  } else {
    const std::vector<ComPtr<IUnknown>> handlers = registered;  // a handler may register another
    state().log.setDuring(eventName);
    for (const ComPtr<IUnknown>& handler : handlers)
      invokeHandler(handler.Get(), &webViewObject(), args);
    state().log.setDuring("");
  }
  release(args);
}

void runNextEvent() {
  DoubleState& runtime = state();
  if (runtime.nextEvent >= runtime.scenario.events.size()) return;
  const ScenarioEvent& event = runtime.scenario.events[runtime.nextEvent++];
  switch (event.kind) {
    case EventKind::message:
    case EventKind::nonStringMessage:
      log("event WebMessageReceived text=" +
          (event.kind == EventKind::message ? jsonQuoted(event.text) : std::string("null")));
      raiseEvent("WebMessageReceived", runtime.webMessageHandlers,
                 makeWebMessageArgs(event));
      break;
    case EventKind::permission:
      log("event PermissionRequested kind=" + std::to_string(event.permissionKind) +
          " uri=" + jsonQuoted(event.text));
      raiseEvent("PermissionRequested", runtime.permissionHandlers,
                 makePermissionArgs(event));
      break;
    case EventKind::navigationCompleted:
      log("event NavigationCompleted");
      raiseEvent("NavigationCompleted", runtime.navigationCompletedHandlers,
                 makeNavigationArgs());
      break;
    case EventKind::close:
      log("event close");
      if (runtime.parentWindow) {
        PostMessageW(runtime.parentWindow, WM_CLOSE, 0, 0);
      } else {
        log("UNDELIVERED close no parent window");
      }
      break;
  }
  // Only now: whatever the program queued during this event runs before the next one.
  if (runtime.nextEvent < runtime.scenario.events.size()) post(kRunNextEvent);
}

LRESULT CALLBACK queueWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kDeliverEnvironment:
      deliverEnvironment();
      return 0;
    case kDeliverController:
      deliverController();
      return 0;
    case kRunNextEvent:
      runNextEvent();
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

void post(UINT message) { PostMessageW(state().messageWindow, message, 0, 0); }

void startEvents() {
  DoubleState& runtime = state();
  if (runtime.eventsStarted) return;
  runtime.eventsStarted = true;
  if (!runtime.scenario.events.empty()) post(kRunNextEvent);
}

bool ensureQueueWindow() {
  DoubleState& runtime = state();
  if (runtime.messageWindow) return true;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = queueWindowProcedure;
  windowClass.hInstance = moduleHandle();
  windowClass.lpszClassName = kQueueWindowClass;
  RegisterClassExW(&windowClass);
  runtime.messageWindow = CreateWindowExW(0, kQueueWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, moduleHandle(), nullptr);
  return runtime.messageWindow != nullptr;
}

}  // namespace webview2_double
