// The real LarkonHelper.exe under Wine when the double's browser fails: ProcessFailed of every kind
// (with and without its second argument interface), the closed state of a browser that ended, the
// new browser in the same window, the question about an unresponsive page, the bounds and the
// give-up box, a new start that fails, replies for a replaced document, a newer runtime.
#include <gtest/gtest.h>

#include "harness/e2e_harness.h"

namespace e2e {
namespace {

constexpr char startAddress[] = "https://panel.larkon.example/";
// The restart test compares this, quoted, with the logged script argument, so one changed
// character here or in the program's script fails that test.
constexpr char bridge[] = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";
// This and the two texts below are compared with the whole text of the box, line breaks included,
// so they must follow the program's wording exactly.
constexpr char question[] = "Панель магазина не отвечает. Перезагрузить её?";
constexpr char giveUpNotice[] =
    "Не удаётся восстановить панель магазина. Закройте Larkon Helper и запустите его снова.";
constexpr char runtimeMissingPrompt[] =
    "Для работы программы нужен компонент Microsoft Edge WebView2 (обычно уже есть в Windows "
    "10/11).\n\nОткрыть страницу загрузки?";

// Builds the log line of a navigation, to be compared with a line of `log_`. The web view's name
// includes its number after a restart, as in "WebView#2".
std::string navigation(std::string_view webView, std::string_view uri) {
  return std::string(webView) + ".Navigate uri=" + e2e::quoted(uri);
}

// Builds the log line of the script that answers call `id`. For 3 the script is
// `window._rpc[3].resolve(null); window._rpc[3] = undefined`; `handler=null` means that the call
// passes no completion handler.
std::string reply(std::string_view webView, int id) {
  return std::string(webView) + ".ExecuteScript javaScript=" +
         e2e::quoted("window._rpc[" + std::to_string(id) + "].resolve(null); window._rpc[" + std::to_string(id) +
                "] = undefined") +
         " handler=null";
}

// The visible message boxes titled "Larkon Helper" on the run's desktop (call from whileRunning).
int openBoxes() {
  int count = 0;
  // The lambda captures nothing, so that it converts to the plain callback pointer EnumWindows
  // takes; the counter travels through the LPARAM instead.
  EnumWindows(
      [](HWND window, LPARAM found) {
        // A longer class name or title is cut to fit the buffer, 15 and 31 characters here. A cut
        // title is still longer than "Larkon Helper", so it cannot match by accident.
        wchar_t className[16] = {};
        wchar_t title[32] = {};
        GetClassNameW(window, className, 16);
        GetWindowTextW(window, title, 32);
        if (IsWindowVisible(window) && std::wstring_view(className) == L"#32770" &&
            std::wstring_view(title) == L"Larkon Helper") {
          ++*reinterpret_cast<int*>(found);
        }
        // TRUE keeps the enumeration going. Stopping at the first match would cap the count at 1,
        // and the tests that expect at most one box could no longer fail.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

class RecoveryTest : public testing::Test {
 protected:
  // One folder serves the whole test, so a test that calls `run` in a loop uses the same
  // application data folder each time.
  void SetUp() override { ASSERT_TRUE(folder_.createFolder("appdata/Roaming")); }

  // Installs the program, runs it against the scenario and blocks until the run is over, then
  // leaves the double's log in `rawLog_` and `log_` for the test to examine. `whileRunning` may
  // therefore capture the test's locals by reference. If the program cannot be installed, the
  // result is empty and both logs keep what an earlier call left in them.
  RunResult run(std::string_view scenario, std::function<void(const RunningProgram&)> whileRunning = {},
                bool evergreen = false) {
    const std::optional<fs::path> program = installProgram(folder_.path(), !evergreen);
    if (!program) {
      ADD_FAILURE() << "cannot install the program";
      return {};
    }
    if (evergreen) {
      std::optional<EvergreenRuntime> installed = EvergreenRuntime::install(folder_ / "EdgeWebView/Application");
      if (installed) {
        // Kept in the fixture rather than in this block, so that the installed runtime outlives
        // the run below.
        runtime_.emplace(std::move(*installed));
      } else {
        ADD_FAILURE() << "cannot install the Evergreen runtime";
      }
    }
    if (!writeScenario(folder_ / "scenario.txt", scenario)) ADD_FAILURE() << "bad scenario";
    // Tests call `run` several times with the same folder; without this, a run that writes no log
    // would be judged by the lines of the one before.
    DeleteFileW((folder_ / "double.log").c_str());
    RunOptions options;
    options.program = *program;
    options.environment = doubleVariables(folder_ / "scenario.txt", folder_ / "double.log");
    options.environment[L"APPDATA"] = (folder_ / "appdata/Roaming").native();
    // Replaces the search path, so that what the program finds through PATH does not depend on the
    // machine that runs the tests.
    options.environment[L"PATH"] = L"C:\\windows\\system32";
    options.whileRunning = std::move(whileRunning);
    RunResult result = runProgram(options);
    EXPECT_TRUE(result.started) << result.startError;
    EXPECT_FALSE(result.timedOut);
    // Both forms are needed: normalising puts placeholders such as `<window>` in place of values
    // that differ between runs, while `parentWindows` needs the real ones.
    rawLog_ = readLogLines(folder_ / "double.log");
    log_ = normalisedLog(rawLog_);
    // Checked here so that each run is held to these rules, whatever else its test looks at.
    expectNoBrokenRules(log_);
    return result;
  }

  // Output that cannot be read as log lines becomes one marker entry. A comparison with the
  // expected list then fails and shows why, where an empty list would look like a program that
  // logged nothing.
  std::vector<std::string> messages(const RunResult& result) const {
    return logMessages(result.standardError).value_or(std::vector<std::string>{"<not log lines>"});
  }

  // The parentWindow= value of every controller request, as logged.
  std::vector<std::string> parentWindows() const {
    // Read from the raw log, because in `log_` each handle has become `<window>` and two different
    // windows would look equal.
    std::vector<std::string> windows;
    constexpr std::string_view key = "CreateCoreWebView2Controller parentWindow=";
    for (const std::string& line : rawLog_) {
      const std::size_t at = line.find(key);
      if (at == std::string::npos) continue;
      const std::size_t from = at + key.size();
      // The value runs to the next space: from `parentWindow=A handler=ok` it takes `A`. With no
      // space after it, `find` gives npos, the length becomes huge and `substr` stops at the end
      // of the line.
      windows.push_back(line.substr(from, line.find(' ', from) - from));
    }
    return windows;
  }

  TempFolder folder_;
  // Declared after `folder_` and so destroyed before it: the runtime is installed inside that
  // folder, which must still exist while the runtime is taken down.
  std::optional<EvergreenRuntime> runtime_;
  std::vector<std::string> rawLog_;
  std::vector<std::string> log_;
};

TEST_F(RecoveryTest, ABrowserThatEndedIsStartedAgainInTheSameWindowAtTheLastPanelAddress) {
  // The completed navigation reports an address with its own path and query, so the later Navigate
  // shows whether the last address was kept or the start page was opened. `wait-for-navigate`
  // holds the message back until the new browser has been sent to its page.
  const RunResult result = run(
      "references-at-exit\n"
      "navigation-completed https://panel.larkon.example/orders?id=7\n"
      "process-failed 0 0 1\n"
      "wait-for-navigate\n"
      "message {\"id\":3,\"method\":\"m\"}\n"
      "close\n");
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(messages(result), (std::vector<std::string>{"WebView2 process failed: kind 0, reason 0, exit code 1",
                                                        "Restarting the browser"}));
  // The handlers, the script and the settings have to come before Navigate: a script added for
  // document creation runs only in documents created afterwards, and changed settings apply from
  // the next navigation.
  EXPECT_TRUE(inOrder(
      log_, {
                "event ProcessFailed kind=0 reason=0 exitCode=1",
                "ProcessFailedEventArgs2.get_Reason during=ProcessFailed",
                "ProcessFailedEventArgs2.get_ExitCode during=ProcessFailed",
                // From the loop, not inside the event; nothing but Close and the releases.
                "Controller.Close",
                entryLogLine(folder_ / "appdata/Roaming/LarkonHelper"),
                optionsLogLine,  // the same as at the first start
                "completion Environment status=00000000",
                "Environment#2.add_NewBrowserVersionAvailable handler=ok",
                "Environment#2.CreateCoreWebView2Controller parentWindow=<window> handler=ok",
                "Controller#2.get_CoreWebView2",
                "WebView#2.add_WebMessageReceived handler=ok",
                "WebView#2.add_PermissionRequested handler=ok",
                "WebView#2.add_WebResourceRequested handler=ok",
                "WebView#2.add_NavigationCompleted handler=ok",
                "WebView#2.add_ProcessFailed handler=ok",
                "Controller#2.add_AcceleratorKeyPressed handler=ok",
                "WebView#2.AddScriptToExecuteOnDocumentCreated javaScript=" + e2e::quoted(bridge) + " handler=null",
                "Settings#2.put_AreDefaultContextMenusEnabled value=0",
                "Settings#2.put_AreDevToolsEnabled value=0",
                "Controller#2.put_Bounds left=0 top=0 right=<width> bottom=<height>",
                navigation("WebView#2", "https://panel.larkon.example/orders?id=7"),
                reply("WebView#2", 3),
            }));
  EXPECT_EQ(countOf(log_, "Controller.Close"), 1);
  // One line for the first start and one for the restart.
  EXPECT_EQ(countOf(log_, optionsLogLine), 2);
  const std::vector<std::string> windows = parentWindows();
  // Stops the test when a request is absent, since the next check indexes both elements.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], windows[1]);
  // The first browser's objects are all released; the second's are kept to the end.
  for (const char* object : {"Environment", "Controller", "WebView", "Settings"}) {
    EXPECT_EQ(countOf(log_, "at-exit " + std::string(object) + " held=0"), 1) << object;
  }
  // The counterpart of the loop above: the second controller must still hold references at exit,
  // which also shows that the log does not simply report 0 for each object.
  EXPECT_EQ(countOf(log_, "at-exit Controller#2 held=0"), 0);
}

// The new web view takes the focus only when the window is active: the activation at start, which
// came before the first web view, is no focus still pending at a later restart.
TEST_F(RecoveryTest, TheNewBrowserTakesTheFocusOnlyWhenTheWindowIsActive) {
  // The same failure is played twice, and only the window in front differs.
  for (const bool anotherWindowInFront : {false, true}) {
    SCOPED_TRACE(anotherWindowInFront ? "another window in front" : "the program's window in front");
    bool inFront = false;
    const RunResult result = run(
        "pause 1500\nprocess-failed 0 0 1\nwait-for-navigate\nclose\n", [&](const RunningProgram& running) {
          const std::optional<FoundWindow> program = findWindow(L"webview", L"Larkon Helper");
          // Returning early leaves `inFront` false, so the check after the run reports it.
          if (!program) return;
          HWND other = nullptr;
          if (anotherWindowInFront) {
            other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                    200, 100, nullptr, nullptr, nullptr, nullptr);
            SetForegroundWindow(other);
          }
          // Before the failure, which comes 1.5 s after the start.
          const HWND front = anotherWindowInFront ? other : program->window;
          // Polls for at most 50 x 10 ms, about half a second, which fits in the 1.5 s pause. A
          // foreground change takes effect with a delay, so a single look could come too early.
          for (int i = 0; i < 50 && !inFront; ++i, Sleep(10)) inFront = GetForegroundWindow() == front;
          // This thread owns the other window, so it has to pump messages for as long as the
          // program runs; otherwise that window would stop responding, and a message sent to it
          // from another thread would wait.
          for (MSG message; !running.ended(); Sleep(10)) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
          }
          // A window can be destroyed only by the thread that created it, so this belongs in the
          // callback.
          if (other) DestroyWindow(other);
        });
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(inFront);
    EXPECT_EQ(countOf(log_, "Controller#2.MoveFocus reason=0"), anotherWindowInFront ? 0 : 1);
  }
}

TEST_F(RecoveryTest, EachKindOfFailureGetsItsLineAndOnlyAMainFrameRendererAReload) {
  // The numbers after `process-failed` are kind, reason and exit code. With the kind alone, as in
  // `process-failed 1`, the event offers no reason or exit code, and the expected message ends
  // after the kind.
  const struct {
    const char* event;
    // The length also decides the reload check below: two messages mean that one reload is
    // expected, a single message means none.
    std::vector<std::string> messages;
  } cases[] = {
      {"process-failed 1 3 -1073741819",
       {"WebView2 process failed: kind 1, reason 3, exit code -1073741819", "Reloading the page"}},
      {"process-failed 1", {"WebView2 process failed: kind 1", "Reloading the page"}},
      {"process-failed 3 2 1", {"WebView2 process failed: kind 3, reason 2, exit code 1"}},
      {"process-failed 6 3 0", {"WebView2 process failed: kind 6, reason 3, exit code 0"}},
      {"process-failed 9", {"WebView2 process failed: kind 9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    const RunResult result = run(std::string(c.event) + "\nclose\n");
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(messages(result), c.messages);
    // At once, inside the event: the runtime has already started a new renderer on its error page.
    EXPECT_EQ(countOf(log_, "WebView.Reload during=ProcessFailed"), c.messages.size() == 2 ? 1 : 0);
    // The one completion belongs to the first start; a restart would add a second.
    EXPECT_EQ(countOf(log_, "completion Environment status=00000000"), 1);  // no restart
  }
}

TEST_F(RecoveryTest, AnUnresponsivePageIsAskedAboutOnceFromTheLoop) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    std::optional<Prompt> seen;
    int mostBoxes = 0;
    int boxesAfterTheAnswer = 0;
    // The first three events come at about 0, 300 and 600 ms, while the box is open. The fourth
    // comes 2.5 s later, leaving time for the answer, and the last second shows whether it opens
    // another box.
    const RunResult result = run(
        // The runtime repeats the event while the page does not answer, also while the box is open.
        "process-failed 2 1 259\n"
        "pause 300\nprocess-failed 2 1 259\n"
        "pause 300\nprocess-failed 2 1 259\n"
        // After the answer.
        "pause 2500\nprocess-failed 2 1 259\n"
        "pause 1000\nclose\n",
        [&](const RunningProgram& running) {
          seen = waitForPrompt(L"Larkon Helper");
          if (!seen) return;
          // 40 samples, 20 ms apart, cover about 800 ms, enough for the repeats at 300 and 600 ms
          // to open a second box if the program let them.
          for (int i = 0; i < 40; ++i, Sleep(20)) mostBoxes = std::max(mostBoxes, openBoxes());
          answerPrompt(seen->box, yes ? IDYES : IDNO);
          // Watches until the program ends, so that a box opened by the fourth event is noticed.
          while (!running.ended()) {
            boxesAfterTheAnswer = std::max(boxesAfterTheAnswer, openBoxes());
            Sleep(20);
          }
        });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text, question);
    EXPECT_EQ(seen->buttonIds, (std::vector<int>{IDYES, IDNO}));
    EXPECT_NE(seen->owner, nullptr);  // the window's, modal to it
    EXPECT_EQ(mostBoxes, 1);
    // After a Yes the next event is about the new page: it asks again; after a No it waits.
    EXPECT_EQ(boxesAfterTheAnswer, yes ? 1 : 0);
    // Expected without `during=ProcessFailed`, unlike the reload after a renderer failure: this
    // one follows the user's answer, when the event is long over.
    EXPECT_EQ(countOf(log_, "WebView.Reload"), yes ? 1 : 0);
    std::vector<std::string> expected(4, "WebView2 process failed: kind 2, reason 1, exit code 259");
    // The Yes comes after the third event and before the fourth, so the reload message goes in at
    // index 3, between their lines.
    if (yes) expected.insert(expected.begin() + 3, "Reloading the page");
    EXPECT_EQ(messages(result), expected);
    EXPECT_EQ(result.exitCode, 0u);
  }
}

// The give-up box that renderer failures call for while the question is open waits for the
// question's answer: one box at a time.
TEST_F(RecoveryTest, AGiveUpWhileTheQuestionIsOpenWaitsForTheAnswer) {
  std::optional<Prompt> first;
  std::optional<Prompt> second;
  int mostBoxes = 0;
  // The question opens first. Half a second later four renderer failures arrive: three are
  // answered with a reload, and the fourth calls for the give-up box while the question still
  // stands.
  const RunResult result = run(
      "process-failed 2 1 259\npause 500\nrepeat 4 process-failed 1 3 1\npause 3000\nclose\n",
      [&](const RunningProgram&) {
        first = waitForPrompt(L"Larkon Helper");
        if (!first) return;
        // 75 x 20 ms is about 1.5 s, well past the failures at 500 ms, so a give-up box that did
        // not wait would be counted as a second one.
        for (int i = 0; i < 75; ++i, Sleep(20)) mostBoxes = std::max(mostBoxes, openBoxes());
        answerPrompt(first->box, IDNO);
        // The search goes by title, and both boxes have the same one, so it may find the first box
        // again while that is closing. The loop goes on until the window handle differs, for at
        // most 20 tries.
        for (int i = 0; i < 20 && (!second || second->box == first->box); ++i) {
          second = waitForPrompt(L"Larkon Helper");
        }
        if (second) answerPrompt(second->box, IDOK);
      });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, question);
  EXPECT_EQ(mostBoxes, 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, giveUpNotice);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(countOf(log_, "WebView.Reload during=ProcessFailed"), 3);
}

TEST_F(RecoveryTest, AFourthBrowserFailureWithinFiveMinutesGivesUpWithTheBoxAndStatusOne) {
  std::optional<Prompt> seen;
  // Each `wait-for-navigate` lets the new browser reach its page before it fails in turn. The
  // scenario has no `close`: the program has to end by itself after the box, or `run` reports a
  // timeout.
  const RunResult result = run(
      "process-failed 0 0 1\nwait-for-navigate\n"
      "process-failed 0 0 1\nwait-for-navigate\n"
      "process-failed 0 0 1\nwait-for-navigate\n"
      "process-failed 0 0 1\n",
      [&](const RunningProgram&) {
        seen = waitForPrompt(L"Larkon Helper");
        if (seen) answerPrompt(seen->box, IDOK);
      });
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->text, giveUpNotice);
  EXPECT_EQ(seen->buttonIds, std::vector<int>{IDOK});
  EXPECT_EQ(result.exitCode, 1u);
  std::vector<std::string> expected;
  // Three failures are each followed by a restart; the fourth is followed by the give-up line
  // instead.
  for (int failure = 0; failure < 3; ++failure) {
    expected.push_back("WebView2 process failed: kind 0, reason 0, exit code 1");
    expected.push_back("Restarting the browser");
  }
  expected.push_back("WebView2 process failed: kind 0, reason 0, exit code 1");
  expected.push_back("Giving up: the browser failed 4 times");
  EXPECT_EQ(messages(result), expected);
  // The first start and three restarts make 4; a fifth would mean that the last failure was also
  // answered with a new browser.
  EXPECT_EQ(countOf(log_, "completion Environment status=00000000"), 4);
}

TEST_F(RecoveryTest, AFourthReloadWithinAMinuteGivesUpAndTheWindowStays) {
  std::optional<Prompt> seen;
  // The pause leaves three seconds to answer the box before the scenario closes the window.
  const RunResult result = run("repeat 4 process-failed 1 3 1\npause 3000\nclose\n", [&](const RunningProgram&) {
    seen = waitForPrompt(L"Larkon Helper");
    if (seen) answerPrompt(seen->box, IDOK);
  });
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->text, giveUpNotice);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(countOf(log_, "WebView.Reload during=ProcessFailed"), 3);
  // The window was still there to receive the scenario's close, and the exit status is 0, whereas
  // giving up on the browser itself ends the program with 1.
  EXPECT_EQ(countOf(log_, "event close"), 1);
  const std::vector<std::string> lines = messages(result);
  // Just the counts are checked, so this test does not fix the order of the lines or rule out
  // others.
  EXPECT_EQ(countOf(lines, "Reloading the page"), 3);
  EXPECT_EQ(countOf(lines, "WebView2 process failed: kind 1, reason 3, exit code 1"), 4);
}

TEST_F(RecoveryTest, ANewStartThatFailsIsRetriedThenEndsAsAtStart) {
  // The number after `-at` says which start fails, with the program's first start as 1. In the
  // first case starts 2 and 3 fail and 4 succeeds. In the second, starts 2 to 5 fail, 4 of them
  // only at the controller; the last has a status of its own, so the final message shows which
  // failure is reported.
  const struct {
    const char* name;
    std::string scenario;
    unsigned exitCode;
    std::vector<std::string> afterFailure;  // the log lines after the failure's own
    // Includes the first start, so it is one more than the number of "Restarting the browser"
    // lines.
    int starts;
  } cases[] = {
      {"two failures, then the third try starts it",
       "environment-status-at 2 0x80004005\nenvironment-status-at 3 0x80004005\n"
       "process-failed 0 0 1\nwait-for-navigate\nclose\n",
       0,
       {"Restarting the browser", "Restarting the browser", "Restarting the browser"},
       4},
      {"the tries spent",
       "environment-status-at 2 0x80004005\nenvironment-status-at 3 0x80004005\n"
       "controller-status-at 4 0x80004005\nenvironment-status-at 5 0x80070005\nprocess-failed 0 0 1\n",
       1,
       {"Restarting the browser", "Restarting the browser", "Restarting the browser", "Restarting the browser",
        "Creating environment failed with 80070005"},
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The measured time also covers installing and launching the program, so it can serve only as
    // a lower bound for the waits: 1 + 2 = 3 s for four starts, 1 + 2 + 4 = 7 s for five.
    const auto started = std::chrono::steady_clock::now();
    const RunResult result = run(c.scenario);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.exitCode, c.exitCode);
    std::vector<std::string> expected{"WebView2 process failed: kind 0, reason 0, exit code 1"};
    expected.insert(expected.end(), c.afterFailure.begin(), c.afterFailure.end());
    EXPECT_EQ(messages(result), expected);
    std::ptrdiff_t entries = 0;
    // `rfind` with position 0 matches only at the beginning of the line, so "entry " further along
    // is not counted.
    for (const std::string& line : log_) entries += line.rfind("entry ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(entries, c.starts);
    EXPECT_EQ(countOf(log_, optionsLogLine), c.starts);  // every try passes the same options
    // The waits between the tries: 1 s, then 2 s (then 4 s).
    EXPECT_GE(took, c.starts == 4 ? 3s : 7s);
  }
}

TEST_F(RecoveryTest, ANewStartThatWouldPromptAtStartPromptsNow) {
  std::optional<Prompt> seen;
  // Start 2, the first restart, fails with this status. The messages below contain a single
  // "Restarting the browser": the program asks at once instead of trying again.
  const RunResult result = run("entry-status-at 2 0x80070002\nprocess-failed 0 0 1\n", [&](const RunningProgram&) {
    seen = waitForPrompt(L"Larkon Helper");
    if (seen) answerPrompt(seen->box, IDNO);
  });
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->text, runtimeMissingPrompt);
  // Unlike the question about an unresponsive page, this box has no owner window.
  EXPECT_EQ(seen->owner, nullptr);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(messages(result),
            (std::vector<std::string>{"WebView2 process failed: kind 0, reason 0, exit code 1",
                                      "Restarting the browser", "Result: 80070002"}));
}

TEST_F(RecoveryTest, RepliesQueuedForAReplacedDocumentNeverReachTheNewOne) {
  // Calls 1 and 3 each share a message with a failure, the first of the renderer and the second of
  // the browser. Calls 2 and 4 arrive after the reload and after the restart.
  const RunResult result = run(
      // The reply to call 1 is queued when the renderer's failure arrives, in the same message.
      "message {\"id\":1,\"method\":\"m\"}\nand process-failed 1 3 1\n"
      "message {\"id\":2,\"method\":\"m\"}\n"
      "message {\"id\":3,\"method\":\"m\"}\nand process-failed 0 0 1\n"
      "wait-for-navigate\n"
      "message {\"id\":4,\"method\":\"m\"}\n"
      "close\n");
  EXPECT_EQ(result.exitCode, 0u);
  // Both web views are searched, so a lost call's reply counts as an error whether it went to the
  // old browser or was carried over to the new one.
  for (const char* webView : {"WebView", "WebView#2"}) {
    EXPECT_EQ(countOf(log_, reply(webView, 1)), 0) << webView;
    EXPECT_EQ(countOf(log_, reply(webView, 3)), 0) << webView;
  }
  // Replies 2 and 4 must still arrive; otherwise the zero counts above would also hold for a
  // program that had stopped replying altogether.
  EXPECT_TRUE(inOrder(log_, {"WebView.Reload during=ProcessFailed", reply("WebView", 2), reply("WebView#2", 4)}));
}

TEST_F(RecoveryTest, ClosingTheWindowWhileABrowserStartsEndsQuietly) {
  // The second environment request gets no completion, so the window closes while the program
  // still waits for it. Exit code 0 and no message after the restart line are what "quietly" means
  // here.
  const RunResult result = run("withhold-environment-at 2\nprocess-failed 0 0 1\npause 500\nclose\n");
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(messages(result), (std::vector<std::string>{"WebView2 process failed: kind 0, reason 0, exit code 1",
                                                        "Restarting the browser"}));
  // The entry line before the close proves that the new start was already under way.
  EXPECT_TRUE(inOrder(log_, {"Controller.Close", entryLogLine(folder_ / "appdata/Roaming/LarkonHelper"),
                             "event close"}));
}

TEST_F(RecoveryTest, ANewerRuntimeIsLoggedWithTheLoadersVersion) {
  const RunResult result = run("new-browser-version 121.0.2277.83\nclose\n");
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(messages(result), std::vector<std::string>{"WebView2 runtime 121.0.2277.83 is available"});
  // The version is asked of the loader inside the event, and the string it returns must be freed
  // there as well.
  EXPECT_TRUE(inOrder(log_, {"event NewBrowserVersionAvailable version=\"121.0.2277.83\"",
                             "GetAvailableCoreWebView2BrowserVersionString browserExecutableFolder=null "
                             "during=NewBrowserVersionAvailable",
                             "freed GetAvailableCoreWebView2BrowserVersionString during=NewBrowserVersionAvailable"}));
}

// The built-in loader's version function reads the installed runtimes as they are now.
TEST_F(RecoveryTest, TheBuiltInLoaderReportsTheRuntimeInstalledWhileTheProgramRuns) {
  if (machineHasInstalledRuntime()) {
    GTEST_SKIP() << "this machine has a WebView2 runtime, which the search may find before the double";
  }
  // Lives outside the callback, so that the runtime stays installed after the callback returns and
  // until the program has ended.
  std::optional<EvergreenRuntime> newer;
  const RunResult result = run(
      "pause 1500\nnew-browser-version 999.0.0.1\nclose\n",
      [&](const RunningProgram&) {
        // Waiting for the window puts the installation after the program's start, and the pause of
        // 1.5 s leaves time for it before the event. If no window appears, `newer` stays empty and
        // the test fails on it.
        if (!findWindow(L"webview", L"Larkon Helper")) return;
        if (std::optional<EvergreenRuntime> installed = EvergreenRuntime::install(folder_ / "Newer", L"121.0.2277.83")) {
          newer.emplace(std::move(*installed));
        }
      },
      true);
  ASSERT_TRUE(newer);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(messages(result), std::vector<std::string>{"WebView2 runtime 121.0.2277.83 is available"});
}

}  // namespace
}  // namespace e2e
