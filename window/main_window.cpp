#include "window/main_window.h"

#include "base/log.h"
#include "base/wide.h"
#include "window/placement.h"
#include "window/remote_call.h"

namespace larkon {

namespace {

constexpr wchar_t windowClassName[] = L"webview";

// user32's undecorated IsDialogMessage export; IsDialogMessageW should a user32 lack it.
BOOL isDialogMessage(HWND window, MSG* message) {
  using Function = BOOL(WINAPI*)(HWND, MSG*);
  static const auto function = reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "IsDialogMessage")));
  return function ? function(window, message) : IsDialogMessageW(window, message);
}

}  // namespace

MainWindow::Opened MainWindow::open(SessionOptions options, const PaneFactory& makePane) {
  std::unique_ptr<MainWindow> self(new MainWindow(options.autoFocus));
  MainWindow* const window = self.get();
  self->pane_ = makePane(options.profileFolder, [window](std::string_view text) {
    // A reply queued for a document that the pane has replaced meanwhile is dropped.
    const std::uint64_t document = window->pane_->document();
    answerPageMessage(
        text, [window](Task task) { window->postTask(std::move(task)); },
        [window, document](const std::string& script) {
          if (window->pane_->document() == document) window->runScript(script);
        });
  });
  self->uiThread_ = GetCurrentThreadId();
  self->createAndShow(options);

  const AttachOutcome outcome = self->pane_->attach(self->window_);
  if (outcome != AttachOutcome::ready) {
    // The window stays on screen; it goes away with the process. Keep its state alive for the
    // window procedure meanwhile.
    static_cast<void>(self.release());
    return {nullptr, outcome == AttachOutcome::windowClosed};
  }
  self->pane_->fitToClient();

  if (const std::optional<std::string> failure = self->pane_->applySettings(options.debug)) {
    fatal(*failure);
  }
  return {std::move(self), false};
}

MainWindow::~MainWindow() {
  if (window_ && IsWindow(window_)) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    static_cast<void>(DestroyWindow(window_));
  }
}

void MainWindow::createAndShow(const SessionOptions& options) {
  HMODULE module = nullptr;
  static_cast<void>(GetModuleHandleExW(0, nullptr, &module));
  const auto icon = static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(static_cast<WORD>(options.iconId)), IMAGE_ICON, 0, 0,
                 LR_DEFAULTSIZE | LR_SHARED));

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &MainWindow::windowProcedure;
  windowClass.hInstance = module;
  windowClass.hIcon = icon;
  windowClass.lpszClassName = windowClassName;
  windowClass.hIconSm = icon;
  static_cast<void>(RegisterClassExW(&windowClass));  // fails harmlessly when a window was opened before

  // The screen is measured only for centring, its width first.
  int screenWidth = 0;
  int screenHeight = 0;
  if (options.centred) {
    screenWidth = GetSystemMetrics(SM_CXSCREEN);
    screenHeight = GetSystemMetrics(SM_CYSCREEN);
  }
  const WindowPlacement placement =
      windowPlacement(options.width, options.height, options.centred, screenWidth, screenHeight);
  window_ = CreateWindowExW(0, windowClassName, wide(options.title).c_str(), WS_OVERLAPPEDWINDOW,
                            placement.defaultPosition ? CW_USEDEFAULT : placement.x,
                            placement.defaultPosition ? CW_USEDEFAULT : placement.y,
                            placement.width, placement.height, nullptr, nullptr, module, nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  ShowWindow(window_, SW_SHOW);
  static_cast<void>(UpdateWindow(window_));
  SetFocus(window_);
}

void MainWindow::setClientSize(int width, int height) {
  const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
  SetWindowLongPtrW(window_, GWL_STYLE, style | WS_THICKFRAME | WS_MAXIMIZEBOX);
  RECT frame{0, 0, width, height};
  static_cast<void>(AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE));
  static_cast<void>(SetWindowPos(window_, nullptr, frame.left, frame.top, frame.right - frame.left,
                                 frame.bottom - frame.top,
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED));
  pane_->fitToClient();
}

void MainWindow::navigate(std::string_view url) { pane_->navigate(url); }

void MainWindow::runScript(std::string_view script) { pane_->runScript(script); }

LoopEnd MainWindow::runMessageLoop() {
  MSG message{};
  for (;;) {
    // GetMessageW fails only for a bad window filter, which this loop never passes; should it
    // fail anyway, the message would be stale, so the loop ends as at WM_QUIT.
    if (GetMessageW(&message, nullptr, 0, 0) == -1) return LoopEnd::windowClosed;
    if (message.message == WM_APP) runTasks(tasks_.takeAll());
    if (message.message == WM_QUIT) {
      return message.wParam == static_cast<WPARAM>(LoopEnd::runtimeMissing) ? LoopEnd::runtimeMissing
                                                                              : LoopEnd::windowClosed;
    }
    if (!isDialogMessage(GetAncestor(message.hwnd, GA_ROOT), &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    wakeForStrandedTasks();
  }
}

// A modal loop that ran inside the message just handled (a window drag or resize, the system
// menu, a message box) took the WM_APP of any task posted meanwhile and dropped it: the task
// would wait for the next postTask. Wake the loop again unless a WM_APP is still on its way, or
// the loop is about to end: a WM_APP posted now would still come before a pending WM_QUIT and run
// the tasks after the window is gone.
void MainWindow::wakeForStrandedTasks() {
  if (tasks_.empty()) return;
  // With this filter PeekMessageW finds a WM_APP or, since it reports a pending WM_QUIT whatever
  // the filter, the quit.
  MSG pending;
  if (PeekMessageW(&pending, nullptr, WM_APP, WM_APP, PM_NOREMOVE)) return;
  static_cast<void>(PostThreadMessageW(uiThread_, WM_APP, 0, 0));
}

void MainWindow::requestClose() { static_cast<void>(PostMessageW(window_, WM_CLOSE, 0, 0)); }

void MainWindow::postTask(Task task) {
  tasks_.append(std::move(task));
  static_cast<void>(PostThreadMessageW(uiThread_, WM_APP, 0, 0));
}

LRESULT CALLBACK MainWindow::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  auto* const self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  return self->handleMessage(message, wParam, lParam);
}

LRESULT MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      pane_->notifyMoved();
      return 0;
    case WM_SIZE:
      pane_->fitToClient();
      return 0;
    case WM_ACTIVATE:
      // No default processing, also on deactivation: it would set the focus to the window.
      if (wParam != 0 && autoFocus_) pane_->takeFocus();
      return 0;
    case WM_CLOSE:
      static_cast<void>(DestroyWindow(window_));
      return 0;
    case WM_GETMINMAXINFO:
      return 0;
    case WM_NCLBUTTONDOWN:
      SetFocus(window_);
      return DefWindowProcW(window_, message, wParam, lParam);
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

}  // namespace larkon
