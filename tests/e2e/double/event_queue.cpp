/*
 * Feeds completions and scripted events to the program from its own message loop, through one
 * message-only window. A caller such as the environment entry point appends a handler to a pending
 * queue and posts a message; queueWindowProcedure then takes one entry per message and calls its
 * handler. Scenario events form a chain instead: runNextEvent runs one, with any joined to it, and
 * posts the message for the next, unless a pause or a wait breaks the chain. It works on the
 * shared state(), so ensureQueueWindow must have succeeded before the first post.
 */
#include "double/event_queue.h"

#include "double/com_object.h"
#include "double/controller.h"
#include "double/environment.h"
#include "double/event_args.h"
#include "double/web_view.h"

namespace webview2_double {

namespace {

constexpr wchar_t kQueueWindowClass[] = L"LarkonWebView2DoubleQueue";
constexpr UINT_PTR kPauseTimer = 1;

// Completes the oldest pending environment request, one per posted message. statusFor picks the
// status by the request's start number; on failure the handler gets a null environment along with
// it.
void deliverEnvironment() {
  DoubleState& runtime = state();
  if (runtime.pendingEnvironmentHandlers.empty()) return;
  // A copy, because pop_front destroys the element. The entry is removed before the handler runs,
  // so a handler that starts another environment only appends behind it and none is delivered
  // twice.
  const auto [start, handler] = runtime.pendingEnvironmentHandlers.front();
  runtime.pendingEnvironmentHandlers.pop_front();
  const HRESULT status = statusFor(runtime.scenario.environmentStatusAt, runtime.scenario.environmentStatus, start);
  log("completion Environment status=" + hex8(status));
  invokeHandler(handler.Get(), status, FAILED(status) ? nullptr : &environmentOf(browserOfStart(start)));
}

void deliverController() {
  DoubleState& runtime = state();
  if (runtime.pendingControllerHandlers.empty()) return;
  const auto [browser, handler] = runtime.pendingControllerHandlers.front();
  runtime.pendingControllerHandlers.pop_front();
  const HRESULT status =
      statusFor(runtime.scenario.controllerStatusAt, runtime.scenario.controllerStatus, browser->number);
  log("completion Controller status=" + hex8(status));
  invokeHandler(handler.Get(), status, FAILED(status) ? nullptr : &controllerOf(*browser));
}

// The browser that events go to: the latest one with a web view.
Browser* eventBrowser() {
  const std::vector<Browser*>& browsers = state().browsers;
  for (auto browser = browsers.rbegin(); browser != browsers.rend(); ++browser) {
    if ((*browser)->webView) return *browser;
  }
  return nullptr;
}

// Calls every registered handler with (sender, args); lines logged meanwhile carry during=.
void raiseEvent(std::string_view eventName, const std::vector<ComPtr<IUnknown>>* registered, ComObject* sender,
                ComObject* args) {
  if (!registered || registered->empty()) {
    log("UNDELIVERED " + std::string(eventName) + " no handler registered");
  } else {
    const std::vector<ComPtr<IUnknown>> handlers = *registered;  // a handler may register another
    state().log.setDuring(eventName);
    for (const ComPtr<IUnknown>& handler : handlers) invokeHandler(handler.Get(), sender, args);
    state().log.setDuring("");
  }
  // The args come with one reference that this function gives up, on the undelivered path too. A
  // handler that took its own reference keeps the object alive.
  if (args) release(args);
}

// Runs one event; false when the next one waits for something else than this message's end.
bool runEvent(const ScenarioEvent& event) {
  DoubleState& runtime = state();
  Browser* const browser = eventBrowser();
  ComObject* const webView = browser ? browser->webView : nullptr;
  switch (event.kind) {
    case EventKind::message:
    case EventKind::nonStringMessage:
      log("event WebMessageReceived text=" +
          (event.kind == EventKind::message ? jsonQuoted(event.text) : std::string("null")));
      raiseEvent("WebMessageReceived", browser ? &browser->webMessageHandlers : nullptr, webView,
                 makeWebMessageArgs(event));
      break;
    case EventKind::permission:
      log("event PermissionRequested kind=" + std::to_string(event.permissionKind) +
          " uri=" + jsonQuoted(event.text));
      raiseEvent("PermissionRequested", browser ? &browser->permissionHandlers : nullptr, webView,
                 makePermissionArgs(event));
      break;
    case EventKind::navigationCompleted:
      if (!event.text.empty()) runtime.source = event.text;
      log("event NavigationCompleted" + (event.text.empty() ? std::string() : " source=" + jsonQuoted(event.text)));
      raiseEvent("NavigationCompleted", browser ? &browser->navigationCompletedHandlers : nullptr, webView,
                 makeNavigationArgs());
      break;
    case EventKind::processFailed:
      // permissionKind holds the failure kind here. With a reason of 1 and an exit code of 5 the
      // line ends in reason=1 exitCode=5.
      log("event ProcessFailed kind=" + std::to_string(event.permissionKind) +
          (event.reasonAndExitCode ? " reason=" + std::to_string(event.reasonAndExitCode->first) +
                                         " exitCode=" + std::to_string(event.reasonAndExitCode->second)
                                   : std::string(" args2=none")));
      // The browser process is gone: the web view is closed before its handlers hear of it.
      if (event.permissionKind == 0 && browser) browser->closed = true;
      raiseEvent("ProcessFailed", browser ? &browser->processFailedHandlers : nullptr, webView,
                 makeProcessFailedArgs(event));
      break;
    case EventKind::newBrowserVersion: {
      runtime.availableVersion = event.text;
      log("event NewBrowserVersionAvailable version=" + jsonQuoted(event.text));
      bool delivered = false;
      // Goes to each open browser's environment rather than to the latest web view, with the
      // environment as sender and no args. Empty lists are skipped here, so a lack of handlers is
      // logged once, not per browser.
      for (Browser* each : runtime.browsers) {
        if (each->closed || !each->environment || each->newBrowserVersionHandlers.empty()) continue;
        delivered = true;
        raiseEvent("NewBrowserVersionAvailable", &each->newBrowserVersionHandlers, each->environment, nullptr);
      }
      if (!delivered) log("UNDELIVERED NewBrowserVersionAvailable no handler registered");
      break;
    }
    case EventKind::close:
      log("event close");
      if (runtime.parentWindow) {
        PostMessageW(runtime.parentWindow, WM_CLOSE, 0, 0);
      } else {
        log("UNDELIVERED close no parent window");
      }
      break;
    case EventKind::pause:
      log("event pause milliseconds=" + std::to_string(event.milliseconds));
      // False stops the chain here; the timer message takes it up again, not a posted one.
      SetTimer(runtime.messageWindow, kPauseTimer, event.milliseconds, nullptr);
      return false;
    case EventKind::waitForNavigate:
      log("event wait-for-navigate");
      runtime.waitingForNavigate = true;
      return false;
  }
  return true;
}

void runNextEvent() {
  DoubleState& runtime = state();
  const std::vector<ScenarioEvent>& events = runtime.scenario.events;
  bool goOn = true;
  do {
    if (runtime.nextEvent >= events.size()) return;
    // The index moves on before the event runs, so a handler that pumps messages cannot start the
    // same event again. For events A, B joined to A, and C, one call runs A and B, leaves the
    // index at 2 and posts for C.
    goOn = runEvent(events[runtime.nextEvent++]);
  } while (goOn && runtime.nextEvent < events.size() && events[runtime.nextEvent].withPrevious);
  // Only now: whatever the program queued during this event runs before the next one.
  if (goOn && runtime.nextEvent < events.size()) post(kRunNextEvent);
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
    case WM_TIMER:
      if (wParam != kPauseTimer) break;
      // A timer repeats until killed. It goes before runNextEvent, as the next event may be
      // another pause that sets the same timer id, which a later KillTimer would cancel.
      KillTimer(window, kPauseTimer);
      runNextEvent();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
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
  // The window belongs to the thread that creates it, and only that thread's message loop
  // dispatches its messages. On failure messageWindow stays null, so the next call tries again.
  runtime.messageWindow = CreateWindowExW(0, kQueueWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, moduleHandle(), nullptr);
  return runtime.messageWindow != nullptr;
}

}  // namespace webview2_double
