// MainWindow with a pane that records what the window asks of it.
#include "window/main_window.h"

#include "base/win/unique_handle.h"
#include "tests/unit/recording_pane.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace larkon {
namespace {

class MainWindowTest : public testing::Test {
 protected:
  MainWindow::Opened open(SessionOptions options = programOptions(),
                          AttachOutcome outcome = AttachOutcome::ready) {
    return openWithRecordingPane(options, record_, outcome);
  }
  void TearDown() override {
    // Leave no window and no stray quit message behind for the next test.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  std::vector<std::string> takeCalls() { return std::exchange(record_.calls, {}); }

  // Opens a window whose pane attaches; null when it did not open. The fixture keeps it.
  MainWindow* openWindow(SessionOptions options = programOptions()) {
    opened_ = open(std::move(options));
    if (!opened_.window) return nullptr;
    window_ = opened_.window->handle();
    return opened_.window.get();
  }

  // Runs body on a thread of its own in a desktop of its own, and closes what it opened there.
  // Activation and the foreground are the desktop's: on a shared one, a window that another test
  // program shows or destroys meanwhile can deactivate ours (under Wine at the next message the
  // thread takes), and the keyboard focus then stays where it was or goes to nothing. No other
  // program's window comes to a desktop of its own.
  void onDesktopOfItsOwn(const std::function<void()>& body) {
    static int desktops = 0;
    const std::wstring name = L"larkon-unit-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++desktops);
    const UniqueDesktop desktop(CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr));
    ASSERT_TRUE(desktop) << "CreateDesktopW: error " << GetLastError();
    std::thread thread([&] {
      // A fresh thread owns no window yet, so it may change its desktop.
      ASSERT_TRUE(SetThreadDesktop(desktop.get())) << "error " << GetLastError();
      body();
      // Windows are the thread's own: destroyed here, not by TearDown.
      opened_ = {};
      if (window_ && IsWindow(window_)) DestroyWindow(window_);
      window_ = nullptr;
    });
    thread.join();
  }

  PaneRecord record_;
  MainWindow::Opened opened_;
  HWND window_ = nullptr;
};

// The window this thread made; other test programs may show theirs on the same desktop.
HWND threadWindow() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM result) {
        wchar_t className[16];
        GetClassNameW(window, className, 16);
        if (std::wstring_view(className) != L"webview") return TRUE;
        *reinterpret_cast<HWND*>(result) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::ptrdiff_t indexOf(const std::vector<std::string>& calls, const std::string& call) {
  const auto found = std::find(calls.begin(), calls.end(), call);
  return found == calls.end() ? -1 : found - calls.begin();
}

TEST_F(MainWindowTest, OpenShowsTheWindowBeforeAttachingThenFitsAndAppliesSettings) {
  MainWindow* const window = openWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(record_.profileFolder, "C:\\profile\\LarkonHelper");

  const std::vector<std::string> calls = takeCalls();
  const std::ptrdiff_t attach = indexOf(calls, "attach");
  ASSERT_GE(attach, 0);
  // Showing the window activates, sizes and moves it while the pane is not yet attached.
  EXPECT_GE(indexOf(calls, "takeFocus"), 0);
  EXPECT_LT(indexOf(calls, "takeFocus"), attach);
  EXPECT_LT(indexOf(calls, "fitToClient"), attach);
  EXPECT_LT(indexOf(calls, "notifyMoved"), attach);
  ASSERT_EQ(calls.size() - static_cast<std::size_t>(attach), 3u);
  EXPECT_EQ(calls[static_cast<std::size_t>(attach) + 1], "fitToClient");
  EXPECT_EQ(calls[static_cast<std::size_t>(attach) + 2], "applySettings false");

  EXPECT_TRUE(IsWindowVisible(window_));
  wchar_t title[64];
  GetWindowTextW(window_, title, 64);
  EXPECT_STREQ(title, L"Larkon Helper");
  wchar_t className[64];
  GetClassNameW(window_, className, 64);
  EXPECT_STREQ(className, L"webview");
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)) & WS_OVERLAPPEDWINDOW,
            static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
  EXPECT_EQ(GetWindowLongPtrW(window_, GWL_EXSTYLE) & ~LONG_PTR{WS_EX_WINDOWEDGE}, 0);
}

// The window has the keyboard focus once it is shown, before the pane is attached: also where the
// system does not activate it when it is shown, as Windows does for a program that may not take
// the foreground (here a CBT hook refuses the window's first activation).
TEST_F(MainWindowTest, TheShownWindowHasTheFocusWhenThePaneIsAttached) {
  static int activations = 0;
  for (const bool firstActivationRefused : {false, true}) {
    SCOPED_TRACE(firstActivationRefused ? "not activated when shown" : "activated when shown");
    onDesktopOfItsOwn([&] {
      activations = 0;
      const HHOOK hook = firstActivationRefused
                             ? SetWindowsHookExW(
                                   WH_CBT,
                                   +[](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                     if (code == HCBT_ACTIVATE && ++activations == 1) return 1;
                                     return CallNextHookEx(nullptr, code, wParam, lParam);
                                   },
                                   nullptr, GetCurrentThreadId())
                             : nullptr;
      const bool opened = openWindow() != nullptr;
      if (hook) UnhookWindowsHookEx(hook);
      ASSERT_TRUE(opened);
      if (firstActivationRefused) {
        EXPECT_GE(activations, 1);
      }
      EXPECT_EQ(record_.focusAtAttach, window_);
    });
  }
}

TEST_F(MainWindowTest, ClassRecordHasNoCursorBrushMenuOrStyles) {
  MainWindow* const window = openWindow();
  ASSERT_TRUE(window);
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"webview", &info));
  EXPECT_EQ(info.style, 0u);
  EXPECT_EQ(info.hCursor, nullptr);
  EXPECT_EQ(info.hbrBackground, nullptr);
  EXPECT_EQ(info.lpszMenuName, nullptr);
  EXPECT_EQ(info.cbClsExtra, 0);
  EXPECT_EQ(info.cbWndExtra, 0);
}

// On a screen smaller than the window (Wine's null display is 1024 x 768) the centred 1320 x 860
// window starts off screen.
TEST_F(MainWindowTest, CentredWithoutClampingAtNegativeCoordinates) {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  if (screenWidth >= 1320 || screenHeight >= 860) {
    GTEST_SKIP() << "needs a screen smaller than 1320 x 860; this one is " << screenWidth << " x " << screenHeight;
  }
  MainWindow* const window = openWindow();
  ASSERT_TRUE(window);
  RECT frame;
  GetWindowRect(window_, &frame);
  EXPECT_EQ(frame.left, (screenWidth - 1320) / 2);
  EXPECT_EQ(frame.top, (screenHeight - 860) / 2);
  EXPECT_LT(frame.left, 0);
  EXPECT_LT(frame.top, 0);
}

TEST_F(MainWindowTest, WithoutAutoFocusActivationMovesNoFocus) {
  SessionOptions options = programOptions();
  options.autoFocus = false;
  ASSERT_TRUE(openWindow(options));
  takeCalls();
  SendMessageW(window_, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(indexOf(takeCalls(), "takeFocus"), -1);
}

TEST_F(MainWindowTest, WindowProcedureTable) {
  MainWindow* const window = openWindow();
  ASSERT_TRUE(window);
  takeCalls();

  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
    std::vector<std::string> calls;
  };
  RECT moving{0, 0, 10, 10};
  const Case cases[] = {
      {"move", WM_MOVE, 0, {"notifyMoved"}},
      {"moving", WM_MOVING, 0, {"notifyMoved"}},
      {"size", WM_SIZE, SIZE_RESTORED, {"fitToClient"}},
      {"activation", WM_ACTIVATE, WA_ACTIVE, {"takeFocus"}},
      {"activation by a click, minimised", WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 1), {"takeFocus"}},
      {"deactivation", WM_ACTIVATE, WA_INACTIVE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LPARAM lParam = c.message == WM_MOVING ? reinterpret_cast<LPARAM>(&moving) : 0;
    EXPECT_EQ(SendMessageW(window_, c.message, c.wParam, lParam), 0);
    EXPECT_EQ(takeCalls(), c.calls);
  }
}

// Default processing of WM_ACTIVATE would give the window the keyboard focus.
TEST_F(MainWindowTest, ActivationGetsNoDefaultProcessing) {
  MainWindow* const window = openWindow();
  ASSERT_TRUE(window);
  SetFocus(nullptr);
  SendMessageW(window_, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), nullptr);
  SendMessageW(window_, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(MainWindowTest, CaptionClickTakesTheFocusOutOfThePane) {
  MainWindow* const window = openWindow();
  ASSERT_TRUE(window);
  // A child stands in for the web view holding the focus.
  const HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                     window_, nullptr, nullptr, nullptr);
  SetFocus(child);
  ASSERT_EQ(GetFocus(), child);
  SendMessageW(window_, WM_NCLBUTTONDOWN, HTNOWHERE, 0);
  EXPECT_EQ(GetFocus(), window_);
}

TEST_F(MainWindowTest, CloseDestroysTheWindowAndQuitsWithExitCodeZero) {
  MainWindow* const window = openWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(SendMessageW(window_, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(window_));
  MSG quit;
  ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(quit.wParam, 0u);
}

TEST_F(MainWindowTest, MinMaxInfoStaysAsTheSystemFilledIt) {
  MainWindow* const window = openWindow();
  ASSERT_TRUE(window);
  MINMAXINFO info{};
  info.ptMaxTrackSize = {1234, 567};
  info.ptMinTrackSize = {11, 22};
  EXPECT_EQ(SendMessageW(window_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_EQ(info.ptMaxTrackSize.x, 1234);
  EXPECT_EQ(info.ptMinTrackSize.y, 22);
}

TEST_F(MainWindowTest, AFailedAttachYieldsNothingAndLeavesTheWindowShown) {
  MainWindow::Opened opened = open(programOptions(), AttachOutcome::failed);
  EXPECT_FALSE(opened.window);
  EXPECT_FALSE(opened.closedWhileOpening);
  window_ = threadWindow();
  ASSERT_TRUE(window_);
  EXPECT_TRUE(IsWindowVisible(window_));
  const std::vector<std::string> calls = takeCalls();
  EXPECT_EQ(calls.back(), "attach");  // no fitting and no settings after a failed attach
}

TEST_F(MainWindowTest, ClosingWhileAttachingIsReportedAsSuch) {
  MainWindow::Opened opened = open(programOptions(), AttachOutcome::windowClosed);
  EXPECT_FALSE(opened.window);
  EXPECT_TRUE(opened.closedWhileOpening);
  window_ = threadWindow();
}

TEST_F(MainWindowTest, TasksRunFromTheLoopInOrderWhoeverPostsThem) {
  MainWindow* const opened = openWindow();
  ASSERT_TRUE(opened);
  MainWindow& window = *opened;
  std::vector<int> ran;
  window.postTask([&] { ran.push_back(1); });
  window.postTask([&] {
    ran.push_back(2);
    window.postTask([&] { ran.push_back(3); });
  });
  EXPECT_TRUE(ran.empty());  // nothing runs outside the loop
  std::thread poster([&] {
    for (int i = 4; i < 104; ++i) window.postTask([&ran, i] { ran.push_back(i); });
    window.postTask([&] { window.requestClose(); });
  });
  window.runMessageLoop();
  poster.join();
  ASSERT_EQ(ran.size(), 103u);
  EXPECT_EQ(ran[0], 1);
  EXPECT_EQ(ran[1], 2);
  std::vector<int> fromThread;
  for (int value : ran) {
    if (value >= 4) fromThread.push_back(value);
  }
  for (std::size_t i = 0; i < fromThread.size(); ++i) EXPECT_EQ(fromThread[i], static_cast<int>(i) + 4);
  EXPECT_FALSE(IsWindow(window_));
}

// A task that posts itself again runs at the next wake-up, not in the same batch, so it cannot
// keep the loop from the window's close.
TEST_F(MainWindowTest, ATaskThatKeepsPostingItselfDoesNotHoldUpTheClose) {
  MainWindow* const opened = openWindow();
  ASSERT_TRUE(opened);
  MainWindow& window = *opened;
  constexpr int giveUp = 100000;  // far more rounds than the loop needs to reach the close
  int rounds = 0;
  std::function<void()> again = [&] {
    if (IsWindow(window_) && ++rounds < giveUp) window.postTask(again);
  };
  window.postTask(again);
  window.requestClose();
  window.runMessageLoop();
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_LT(rounds, giveUp);
}

// With no task queued, the loop wakes itself for none: over some 200 ms of an idle loop after one
// task (the only wake-up due), it takes at most that one WM_APP. A loop that woke itself after
// every message would take hundreds.
TEST_F(MainWindowTest, AnIdleLoopStaysIdle) {
  MainWindow* const opened = openWindow();
  ASSERT_TRUE(opened);
  static int wakeUps = 0;
  wakeUps = 0;
  const HHOOK hook = SetWindowsHookExW(
      WH_GETMESSAGE,
      +[](int code, WPARAM removal, LPARAM message) -> LRESULT {
        if (code == HC_ACTION && removal == PM_REMOVE && reinterpret_cast<const MSG*>(message)->message == WM_APP) {
          ++wakeUps;
        }
        return CallNextHookEx(nullptr, code, removal, message);
      },
      nullptr, GetCurrentThreadId());
  ASSERT_TRUE(hook);
  bool ran = false;
  opened->postTask([&] { ran = true; });
  std::thread closer([&] {
    Sleep(200);
    PostMessageW(window_, WM_CLOSE, 0, 0);
  });
  opened->runMessageLoop();
  closer.join();
  UnhookWindowsHookEx(hook);
  EXPECT_TRUE(ran);
  EXPECT_LE(wakeUps, 1);
}

// A modal loop that runs inside the loop's own message handling (a window drag, a message box)
// takes the wake-up of a task that another thread posts meanwhile. The task must still run, once
// and in order, as soon as that loop has ended, with no later postTask to wake it.
TEST_F(MainWindowTest, TasksPostedDuringAModalLoopRunWhenItEnds) {
  struct Case {
    const char* name;
    bool fromTask;  // the message box is shown from a task instead of from a window message
  };
  for (const Case& row : {Case{"modal loop in a window message", false}, Case{"modal loop in a task", true}}) {
    SCOPED_TRACE(row.name);
    MainWindow* const opened = openWindow();
    ASSERT_TRUE(opened);
    MainWindow& window = *opened;
    std::vector<int> ran;
    const auto showBoxWhileAnotherThreadPosts = [&] {
      const wchar_t caption[] = L"Larkon modal loop test";
      std::thread poster([&] {
        HWND box = nullptr;
        for (int i = 0; i < 500 && !box; ++i, Sleep(10)) box = FindWindowW(L"#32770", caption);
        // Queued in this order on the UI thread: the tasks' wake-up reaches the box's loop first.
        window.postTask([&] { ran.push_back(1); });
        window.postTask([&] {
          ran.push_back(2);
          window.requestClose();
        });
        if (box) PostMessageW(box, WM_CLOSE, 0, 0);
      });
      MessageBoxW(nullptr, L"a modal loop", caption, MB_OK);
      poster.join();
    };
    // Closes the window should the tasks never run.
    const UniqueHandle loopEnded(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread guard([&] {
      if (WaitForSingleObject(loopEnded.get(), 10000) == WAIT_TIMEOUT) PostMessageW(window_, WM_CLOSE, 0, 0);
    });
    if (row.fromTask) {
      window.postTask(showBoxWhileAnotherThreadPosts);
    } else {
      record_.whenMoved = showBoxWhileAnotherThreadPosts;
      PostMessageW(window_, WM_MOVE, 0, 0);  // handed to the window through the dialog step
    }
    window.runMessageLoop();
    SetEvent(loopEnded.get());
    guard.join();
    record_.whenMoved = nullptr;
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(IsWindow(window_));
  }
}

// The window is closed inside a message while a task's wake-up has been taken by a modal loop:
// the loop ends at the quit without running the task, and leaves no wake-up behind.
TEST_F(MainWindowTest, NoWakeUpForStrandedTasksOnceTheQuitIsPending) {
  MainWindow* const opened = openWindow();
  ASSERT_TRUE(opened);
  MainWindow& window = *opened;
  bool ran = false;
  record_.whenMoved = [&] {
    window.postTask([&] { ran = true; });
    MSG wakeUp;  // what a modal loop would do with the task's WM_APP
    ASSERT_TRUE(PeekMessageW(&wakeUp, nullptr, WM_APP, WM_APP, PM_REMOVE));
    DestroyWindow(window_);
  };
  PostMessageW(window_, WM_MOVE, 0, 0);
  window.runMessageLoop();
  record_.whenMoved = nullptr;
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_FALSE(ran);
  MSG left;
  EXPECT_FALSE(PeekMessageW(&left, nullptr, WM_APP, WM_APP, PM_REMOVE));
}

// Keyboard messages pass the dialog step first: it takes Tab for moving the focus between the
// window's children and turns Escape into IDCANCEL, while other keys reach the window procedure.
TEST_F(MainWindowTest, KeyboardMessagesGoThroughTheDialogStepFirst) {
  MainWindow* const opened = openWindow();
  ASSERT_TRUE(opened);
  // A child that can take the focus, as the web view's window is (Wine moves the focus with Tab
  // only where there is such a child).
  ASSERT_TRUE(CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, window_,
                              nullptr, nullptr, nullptr));
  static std::vector<std::pair<UINT, WPARAM>> seen;
  static WNDPROC original = nullptr;
  seen.clear();
  original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      window_, GWLP_WNDPROC,
      reinterpret_cast<LONG_PTR>(+[](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_KEYDOWN || message == WM_COMMAND) seen.emplace_back(message, LOWORD(wParam));
        return CallWindowProcW(original, window, message, wParam, lParam);
      })));
  ASSERT_NE(original, nullptr);
  PostMessageW(window_, WM_KEYDOWN, VK_TAB, 0);
  PostMessageW(window_, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageW(window_, WM_KEYDOWN, 'A', 0);
  opened->requestClose();
  opened->runMessageLoop();
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_COMMAND, IDCANCEL}, {WM_KEYDOWN, 'A'}}));
}

// A key pressed in the web view reaches the loop addressed to the web view's own window, a child
// of ours: the dialog step is that of the top-level window, so Tab moves the focus to its next
// child and Escape becomes the top-level window's IDCANCEL.
TEST_F(MainWindowTest, DialogKeysInAFocusedChildAreTheTopLevelWindowsToHandle) {
  struct Case {
    const char* name;
    WPARAM key;
    bool focusMovesOn;
    bool cancelsTopLevel;
  };
  const Case cases[] = {{"Tab", VK_TAB, true, false}, {"Escape", VK_ESCAPE, false, true}};
  static std::vector<WPARAM> commands;
  static WNDPROC original = nullptr;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // The loop below takes the thread's messages, among them a deactivation that another test
    // program's window would bring on a shared desktop.
    onDesktopOfItsOwn([&] {
      MainWindow* const opened = openWindow();
      ASSERT_TRUE(opened);
      HWND children[2];
      for (HWND& child : children) {
        child = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10,
                                window_, nullptr, nullptr, nullptr);
        ASSERT_TRUE(child);
      }
      SetFocus(children[0]);
      ASSERT_EQ(GetFocus(), children[0]);
      commands.clear();
      original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
          window_, GWLP_WNDPROC,
          reinterpret_cast<LONG_PTR>(+[](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
            return CallWindowProcW(original, window, message, wParam, lParam);
          })));
      ASSERT_NE(original, nullptr);
      PostMessageW(children[0], WM_KEYDOWN, row.key, 0);
      HWND focusAfterKey = nullptr;
      opened->postTask([&] {
        focusAfterKey = GetFocus();
        opened->requestClose();
      });
      opened->runMessageLoop();
      EXPECT_EQ(focusAfterKey, row.focusMovesOn ? children[1] : children[0]);
      EXPECT_EQ(commands, row.cancelsTopLevel ? std::vector<WPARAM>{IDCANCEL} : std::vector<WPARAM>{});
    });
  }
}

TEST_F(MainWindowTest, APageCallIsAnsweredFromTheLoopNotInsideTheMessage) {
  MainWindow* const opened = openWindow();
  ASSERT_TRUE(opened);
  MainWindow& window = *opened;
  takeCalls();
  record_.pageMessageHandler(R"({"id":7,"method":"anything","params":[1]})");
  EXPECT_TRUE(takeCalls().empty());
  window.postTask([&] { window.requestClose(); });
  window.runMessageLoop();
  const std::vector<std::string> calls = takeCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(),
                       "runScript window._rpc[7].resolve(null); window._rpc[7] = undefined"),
            1);
}

TEST_F(MainWindowTest, RepliesQueuedForADocumentThePaneReplacedAreDropped) {
  MainWindow* const opened = openWindow();
  ASSERT_TRUE(opened);
  MainWindow& window = *opened;
  takeCalls();
  record_.pageMessageHandler(R"({"id":1,"method":"old"})");
  record_.document = 1;  // a reload of the pane's own: the reply to call 1 belongs to no page now
  record_.pageMessageHandler(R"({"id":2,"method":"new"})");
  window.postTask([&] { window.requestClose(); });
  window.runMessageLoop();
  EXPECT_EQ(takeCalls(),
            (std::vector<std::string>{"runScript window._rpc[2].resolve(null); window._rpc[2] = undefined"}));
}

TEST_F(MainWindowTest, TheLoopSaysWhyItEnded) {
  MainWindow* const window = openWindow();
  ASSERT_TRUE(window);
  PostQuitMessage(static_cast<int>(LoopEnd::runtimeMissing));
  EXPECT_EQ(window->runMessageLoop(), LoopEnd::runtimeMissing);
  EXPECT_TRUE(IsWindow(window_));
  window->requestClose();
  EXPECT_EQ(window->runMessageLoop(), LoopEnd::windowClosed);
  EXPECT_FALSE(IsWindow(window_));
}

TEST_F(MainWindowTest, NavigateAndRunScriptReachThePane) {
  MainWindow* const window = openWindow();
  ASSERT_TRUE(window);
  takeCalls();
  window->navigate("https://panel.larkon.example/");
  window->runScript("1+1");
  EXPECT_EQ(takeCalls(),
            (std::vector<std::string>{"navigate https://panel.larkon.example/", "runScript 1+1"}));
}

}  // namespace
}  // namespace larkon
