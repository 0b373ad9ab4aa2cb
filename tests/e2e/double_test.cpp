// The test-double runtime, driven by e2e_double_client (a stand-in for the program that follows the
// browser-pane flow): its log lines, asynchrony, event order, string ownership and checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "harness/e2e_harness.h"

namespace e2e {
namespace {

// Matches whole lines only; a line that merely contains the text does not count.
bool contains(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines after the first one equal to marker (empty when there is none).
std::vector<std::string> linesAfter(const std::vector<std::string>& lines,
                                    std::string_view marker) {
  // The marker itself is left out. A missing marker gives an empty list, so comparing the result
  // with a non-empty expectation fails.
  const auto found = std::find(lines.begin(), lines.end(), marker);
  return found == lines.end() ? std::vector<std::string>()
                              : std::vector<std::string>(found + 1, lines.end());
}

// Gives each test its own folder with an installed client. A test may call run several times: the
// scenario and log paths stay the same, and the profile folder carries over from one run to the
// next.
class DoubleTest : public testing::Test {
 protected:
  struct Outcome {
    RunResult run;
    std::vector<std::string> log;  // normalised
  };

  // A fatal failure here makes GoogleTest skip the test body, so client is set whenever a test
  // runs.
  void SetUp() override {
    const std::optional<fs::path> installed =
        installProgram(folder.path(), true, L"e2e_double_client.exe");
    ASSERT_TRUE(installed);
    client = *installed;
  }

  // Writes the scenario, runs the client to its end and returns the result with the normalised
  // log. The checks inside are non-fatal, so the caller gets an outcome even when the client did
  // not start or was killed at the timeout.
  Outcome run(std::string_view scenario, std::vector<std::wstring> arguments = {}) {
    const fs::path scenarioPath = folder / "scenario.txt";
    const fs::path logPath = folder / "double.log";
    // Without this, a run that wrote no log would be judged by the lines of the run before it. On
    // the first run there is nothing to delete, so the result is not checked.
    DeleteFileW(logPath.c_str());
    if (!writeScenario(scenarioPath, scenario)) return {};
    RunOptions options;
    options.program = client;
    options.arguments = std::move(arguments);
    // The test's own switches come first, then the profile folder, which the expected entry line
    // names.
    options.arguments.insert(options.arguments.end(), {L"--user-data", profile.native()});
    options.environment = doubleVariables(scenarioPath, logPath);
    // The expected entry and options lines include this browser flag, so a run without it would
    // not match them.
    options.environment[L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"] = L"--disable-quic";
    options.timeout = 30s;
    Outcome outcome{runProgram(options), {}};
    EXPECT_TRUE(outcome.run.started) << outcome.run.startError;
    EXPECT_FALSE(outcome.run.timedOut);
    // Window handles and client sizes differ between runs; normalising them lets tests compare
    // whole lines.
    outcome.log = normalisedLog(readLogLines(logPath));
    return outcome;
  }

  TempFolder folder;
  fs::path client;
  // Must stay below folder, since members are initialised in declaration order and this one uses
  // it. The Cyrillic name takes non-ASCII text through the command line and into the log.
  fs::path profile = folder / "Профиль";
};

TEST_F(DoubleTest, LogsTheWholeFlowWithEventsAfterTheCallsThatAskedForThem) {
  // Made before the start, so that the entry line reports the cache folder as present instead of
  // "absent".
  ASSERT_TRUE(createFolders(profile / L"EBWebView/Default/Code Cache"));
  const Outcome outcome = run("message hi\nmessage lone \\uD800 surrogate\nclose\n");

  std::vector<std::string> expected = startUpLogLines(profile, "present:\"Code Cache\"");
  const std::vector<std::string> events = {
      "event WebMessageReceived text=\"hi\"",
      "WebMessageReceivedEventArgs.TryGetWebMessageAsString during=WebMessageReceived",
      "WebMessageReceivedEventArgs.get_Source during=WebMessageReceived",
      "WebView.PostWebMessageAsString webMessageAsString=\"hi\" during=WebMessageReceived",
      "freed WebMessageReceivedEventArgs.TryGetWebMessageAsString during=WebMessageReceived",
      "freed WebMessageReceivedEventArgs.get_Source during=WebMessageReceived",
      // What the client queued inside the event runs before the next event.
      "WebView.ExecuteScript javaScript=\"reply(1)\" handler=null",
      "event WebMessageReceived text=\"lone \\ud800 surrogate\"",
      "WebMessageReceivedEventArgs.TryGetWebMessageAsString during=WebMessageReceived",
      "WebMessageReceivedEventArgs.get_Source during=WebMessageReceived",
      "WebView.PostWebMessageAsString webMessageAsString=\"lone \\ud800 surrogate\" "
      "during=WebMessageReceived",
      "freed WebMessageReceivedEventArgs.TryGetWebMessageAsString during=WebMessageReceived",
      "freed WebMessageReceivedEventArgs.get_Source during=WebMessageReceived",
      "WebView.ExecuteScript javaScript=\"reply(2)\" handler=null",
      "event close",
  };
  expected.insert(expected.end(), events.begin(), events.end());
  EXPECT_EQ(outcome.log, expected);
  EXPECT_EQ(outcome.run.exitCode, 0u);
  // The client reports any completion or event that arrived inside the call asking for it.
  EXPECT_EQ(outcome.run.standardError, "");
}

// A message that is not a string yields no text: TryGetWebMessageAsString is logged but has no
// "freed" line, and the client posts null back. The two permission requests differ in both kind
// and address, and the client answers them with state 1 and state 0.
TEST_F(DoubleTest, NonStringMessagesAndPermissionRequestsAreRaisedAsScripted) {
  const Outcome outcome =
      run("message-nonstring {\"n\":1}\n"
          "permission 6 https://panel.larkon.example/\n"
          "permission 2 https://other.example/cam\n"
          "close\n");
  // Only the lines after the navigation matter here; the start-up lines are compared in full by
  // other tests.
  EXPECT_EQ(linesAfter(outcome.log, "WebView.Navigate uri=\"https://panel.larkon.example/\""),
            (std::vector<std::string>{
                "event WebMessageReceived text=null",
                "WebMessageReceivedEventArgs.TryGetWebMessageAsString during=WebMessageReceived",
                "WebMessageReceivedEventArgs.get_Source during=WebMessageReceived",
                "WebView.PostWebMessageAsString webMessageAsString=null during=WebMessageReceived",
                "freed WebMessageReceivedEventArgs.get_Source during=WebMessageReceived",
                "WebView.ExecuteScript javaScript=\"reply(1)\" handler=null",
                "event PermissionRequested kind=6 uri=\"https://panel.larkon.example/\"",
                "PermissionRequestedEventArgs.get_PermissionKind during=PermissionRequested",
                "PermissionRequestedEventArgs.get_Uri during=PermissionRequested",
                "freed PermissionRequestedEventArgs.get_Uri during=PermissionRequested",
                "PermissionRequestedEventArgs.put_State state=1 during=PermissionRequested",
                "event PermissionRequested kind=2 uri=\"https://other.example/cam\"",
                "PermissionRequestedEventArgs.get_PermissionKind during=PermissionRequested",
                "PermissionRequestedEventArgs.get_Uri during=PermissionRequested",
                "freed PermissionRequestedEventArgs.get_Uri during=PermissionRequested",
                "PermissionRequestedEventArgs.put_State state=0 during=PermissionRequested",
                "event close",
            }));
  EXPECT_EQ(outcome.run.exitCode, 0u);
}

// Each scenario makes one step fail or leave a last error, and the client must stop there with the
// right exit code and message. The end of the log shows how far it got.
TEST_F(DoubleTest, StatusesAndLastErrorsReachTheClientAsScripted) {
  struct Case {
    const char* scenario;
    DWORD exitCode;
    std::string standardError;
    std::vector<std::string> logEnd;  // the last lines of the log
  };
  // A status may be written in hex or as a signed decimal: -2147467259 is 80004005 in 32-bit hex.
  // The entry-status case has an empty logEnd because the entry point itself fails, before any
  // completion.
  const Case cases[] = {
      {"entry-status 0x80070002", 3, "Result: 80070002\n", {}},
      {"environment-status 0x80070005",
       1,
       "Creating environment failed with 80070005\n",
       {"completion Environment status=80070005"}},
      {"controller-status -2147467259",
       1,
       "Creating controller failed with 80004005\n",
       {"Environment.CreateCoreWebView2Controller parentWindow=<window> handler=ok",
        "completion Controller status=80004005"}},
      {"last-error get_Settings 1400",
       1,
       "last-error 1400 after get_Settings\n",
       {"WebView.get_Settings"}},
      {"last-error put_AreDevToolsEnabled 5",
       1,
       "last-error 5 after put_AreDevToolsEnabled\n",
       {"Settings.put_AreDefaultContextMenusEnabled value=0",
        "Settings.put_AreDevToolsEnabled value=0"}},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.scenario);
    const Outcome outcome = run(item.scenario);
    EXPECT_EQ(outcome.run.exitCode, item.exitCode);
    EXPECT_EQ(outcome.run.standardError, item.standardError);
    // The 2 stands for the entry and options lines that open the log. The check is fatal because
    // the lines below index the log and step back from its end: with two lines in logEnd, at least
    // four are needed.
    ASSERT_GE(outcome.log.size(), item.logEnd.size() + 2);
    EXPECT_EQ(outcome.log.front(), entryLogLine(profile));
    EXPECT_EQ(outcome.log[1], optionsLogLine);
    // Compares just the tail, as many lines as logEnd holds. An empty logEnd compares two empty
    // lists.
    EXPECT_EQ(
        std::vector<std::string>(outcome.log.end() - static_cast<ptrdiff_t>(item.logEnd.size()),
                                 outcome.log.end()),
        item.logEnd);
    // An empty tail would match any log, so this case requires that nothing follows the two
    // opening lines.
    if (item.logEnd.empty()) {
      EXPECT_EQ(outcome.log.size(), 2u);
    }
  }
}

// With the controller withheld the client never navigates, so the events are set to start after
// the controller request instead. No handler is registered by then, which leaves the message
// undelivered, and the log holds no controller completion. The close event must still end the
// client normally.
TEST_F(DoubleTest, WithheldControllerLeavesTheClientWaitingUntilTheWindowCloses) {
  const Outcome outcome =
      run("withhold-controller\nevents-after CreateCoreWebView2Controller\nmessage early\nclose\n");
  EXPECT_EQ(outcome.log,
            (std::vector<std::string>{
                entryLogLine(profile),
                optionsLogLine,
                "completion Environment status=00000000",
                "Environment.add_NewBrowserVersionAvailable handler=ok",
                "Environment.CreateCoreWebView2Controller parentWindow=<window> handler=ok",
                "event WebMessageReceived text=\"early\"",
                "UNDELIVERED WebMessageReceived no handler registered",
                "event close",
            }));
  EXPECT_EQ(outcome.run.exitCode, 0u);
  EXPECT_EQ(outcome.run.standardError, "");
}

// The message hands out two strings, its text and its source, and the permission request one, its
// address. With --leak the client frees none of them, so exactly three LEAK lines are due.
TEST_F(DoubleTest, StringsNeverFreedAreReportedAtExit) {
  const Outcome outcome =
      run("message kept\npermission 3 https://x.example/\nclose\n", {L"--leak"});
  // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
  EXPECT_TRUE(std::none_of(outcome.log.begin(), outcome.log.end(),
                           [](const std::string& line) { return line.rfind("freed ", 0) == 0; }));
  std::vector<std::string> leaks;
  std::copy_if(outcome.log.begin(), outcome.log.end(), std::back_inserter(leaks),
               [](const std::string& line) { return line.rfind("LEAK ", 0) == 0; });
  // Sorted so that the test does not depend on the order in which the leaks are reported.
  std::sort(leaks.begin(), leaks.end());
  EXPECT_EQ(
      leaks,
      (std::vector<std::string>{
          "LEAK PermissionRequestedEventArgs.get_Uri text=\"https://x.example/\"",
          "LEAK WebMessageReceivedEventArgs.TryGetWebMessageAsString text=\"kept\"",
          "LEAK WebMessageReceivedEventArgs.get_Source text=\"https://panel.larkon.example/\"",
      }));
  EXPECT_EQ(outcome.run.exitCode, 0u);
}

// Covers two kinds of misuse. A call on a released object is logged as a violation; a call on a
// closed browser's object is logged and also refused with a status the client prints. The
// permission event comes after the close, so it finds no handler.
TEST_F(DoubleTest, ACallOnAReleasedOrClosedObjectIsAFaultAndAClosedOneRefusesIt) {
  const Outcome outcome = run("permission 1 https://x.example/\nclose\n", {L"--misuse"});
  EXPECT_TRUE(contains(outcome.log, "VIOLATION call after the last release: Settings.put_AreDevToolsEnabled"));
  EXPECT_TRUE(contains(outcome.log, "Controller.Close"));
  EXPECT_TRUE(contains(outcome.log, "VIOLATION call on a closed browser's object: Controller.put_Bounds"));
  // Looks for the text anywhere, since the client may write other lines too. 8007139f is the
  // HRESULT form of Windows error 5023, ERROR_INVALID_STATE.
  EXPECT_NE(outcome.run.standardError.find("put_Bounds after Close: 8007139f"), std::string::npos)
      << outcome.run.standardError;
  // The closed web view's handlers are gone.
  EXPECT_TRUE(contains(outcome.log, "UNDELIVERED PermissionRequested no handler registered"));
  EXPECT_EQ(outcome.run.exitCode, 0u);
}

// Each switch makes the client break one rule. The double must log the breach and carry on, which
// is why the exit code is still 0.
TEST_F(DoubleTest, FlagsBadHandlersWrongThreadsAndSlotsTheProgramMustNotCall) {
  struct Case {
    const wchar_t* argument;
    std::vector<std::string> expectedLines;
  };
  // A breach does not suppress the normal behaviour: a handler with a bad IID still gets its
  // completion, and a call from the wrong thread is logged both as a violation and as a call. In
  // the options line, 80004001 is E_NOTIMPL, the client's answer for Language.
  const Case cases[] = {
      {L"--bad-iid",
       {"completion Environment status=00000000",
        "Environment.CreateCoreWebView2Controller parentWindow=<window> handler=bad-iid",
        "WebView.add_WebMessageReceived handler=bad-iid",
        "WebView.add_PermissionRequested handler=bad-iid",
        "WebView.add_WebResourceRequested handler=bad-iid",
        "WebView.add_NavigationCompleted handler=bad-iid",
        "Controller.add_AcceleratorKeyPressed handler=bad-iid", "options verdict=bad-iid"}},
      {L"--bad-options",
       {"VIOLATION not a fresh CoTaskMemAlloc block: EnvironmentOptions.get_AdditionalBrowserArguments",
        "options verdict=ok AdditionalBrowserArguments=\"--disable-quic\" Language=error:80004001 "
        "TargetCompatibleBrowserVersion=\"95.0.1020.30\" AllowSingleSignOnUsingOSPrimaryAccount=0"}},
      {L"--wrong-thread",
       {"VIOLATION wrong thread in Controller.NotifyParentWindowPositionChanged",
        "Controller.NotifyParentWindowPositionChanged"}},
      {L"--unexpected",
       {"UNEXPECTED Settings.put_IsBuiltInErrorPageEnabled", "UNEXPECTED Controller.get_IsVisible",
        "UNEXPECTED WebView.remove_WindowCloseRequested",
        "UNEXPECTED PermissionRequestedEventArgs.GetDeferral during=PermissionRequested"}},
  };
  // The permission event is needed for the GetDeferral line, which can only appear while that
  // event is being handled.
  for (const Case& item : cases) {
    SCOPED_TRACE(narrow(item.argument));
    const Outcome outcome = run("permission 1 https://x.example/\nclose\n", {item.argument});
    // Looks for each line anywhere in the log; neither order nor neighbouring lines are checked.
    for (const std::string& line : item.expectedLines)
      EXPECT_TRUE(contains(outcome.log, line)) << line;
    EXPECT_EQ(outcome.run.exitCode, 0u);
  }
  // Without any of them, none of these lines.
  const Outcome clean = run("permission 1 https://x.example/\nclose\n");
  // The control run: it shows that the lines above come from the switches and not from the
  // ordinary flow. "bad-iid" is searched for anywhere because it stands at the end of a line, the
  // other two words only at the start.
  for (const std::string& line : clean.log) {
    EXPECT_EQ(line.find("bad-iid"), std::string::npos) << line;
    EXPECT_NE(line.rfind("VIOLATION", 0), 0u) << line;
    EXPECT_NE(line.rfind("UNEXPECTED", 0), 0u) << line;
  }
}

// The internal way in must add one line of its own at the top and otherwise give the same log as
// the normal start.
TEST_F(DoubleTest, TheInternalExportLogsItsArgumentsThenRunsTheSameFlow) {
  // The double takes the name of the runtime's own DLL and the loader copy is removed, so the
  // client cannot go through the loader by mistake.
  ASSERT_TRUE(copyDoubleTo(client.parent_path() / L"EmbeddedBrowserWebView.dll"));
  ASSERT_TRUE(DeleteFileW((client.parent_path() / L"WebView2Loader.dll").c_str()));
  const Outcome outcome = run("close\n", {L"--internal"});
  // The profile path is quoted the way the double writes it, so its Cyrillic name has to survive
  // this entry point too.
  std::vector<std::string> expected = {
      "internal checkRunningInstance=true runtimeType=0 userDataFolder=" + quotedPath(profile) +
      " environmentOptions=non-null handler=ok"};
  const std::vector<std::string> flow = startUpLogLines(profile);
  expected.insert(expected.end(), flow.begin(), flow.end());
  expected.push_back("event close");
  EXPECT_EQ(outcome.log, expected);
  EXPECT_EQ(outcome.run.exitCode, 0u);
}

// Sets up the run by hand because the fixture's run method always supplies a scenario.
TEST_F(DoubleTest, WithoutAScenarioEverythingSucceedsAndNoEventComes) {
  const fs::path logPath = folder / "double.log";
  RunOptions options;
  options.program = client;
  options.arguments = {L"--user-data", profile.native()};
  // Removing the variable, and not just leaving it out, keeps a value set in the surrounding
  // environment from reaching the client.
  options.environment = {{L"LARKON_DOUBLE_SCENARIO", std::nullopt},
                         {L"LARKON_DOUBLE_LOG", logPath.native()},
                         {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--disable-quic"}};
  options.timeout = 30s;
  // Runs on a helper thread while runProgram waits. The reference to logPath stays valid because
  // the path outlives that call.
  options.whileRunning = [&](const RunningProgram& running) {
    // Close once the navigation is logged: the double itself would never end the client.
    while (!running.ended() &&
           !contains(readLogLines(logPath),
                     "WebView.Navigate uri=\"https://panel.larkon.example/\"")) {
      // The loop also stops when the client ends early; findWindow then gives nothing at once and
      // the checks below report the failure.
      std::this_thread::sleep_for(20ms);
    }
    if (const std::optional<FoundWindow> window = findWindow(L"webview", L"Larkon Helper")) {
      // Posted, not sent, so this thread does not wait for the client to handle the close.
      PostMessageW(window->window, WM_CLOSE, 0, 0);
    }
  };
  const RunResult result = runProgram(options);
  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0u);
  // Full equality shows that the log stops at the navigation: no event line follows, not even for
  // the close, which came from the test and not from the double.
  EXPECT_EQ(normalisedLog(readLogLines(logPath)), startUpLogLines(profile));
}

TEST_F(DoubleTest, AScenarioItCannotReadFailsTheEntryPointLoudly) {
  // Written with plain writeFile because writeScenario checks the text with the double's parser
  // and would fail the test on it.
  ASSERT_TRUE(writeFile(folder / "broken.txt", "close\nmessage bad \\q\n"));
  RunOptions options;
  options.program = client;
  // No profile folder is passed, as the run is meant to end at the entry point.
  options.environment = doubleVariables(folder / "broken.txt", folder / "double.log");
  options.timeout = 30s;
  const RunResult result = runProgram(options);
  ASSERT_TRUE(result.started) << result.startError;
  // 8000ffff is E_UNEXPECTED, printed by the client as the entry point's result.
  EXPECT_EQ(result.standardError, "Result: 8000ffff\n");
  const std::vector<std::string> log = readLogLines(folder / "double.log");
  // Fatal, since the next line reads the third entry. Exactly three lines also means that nothing
  // is logged after the scenario error.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2], "SCENARIO-ERROR line 2: unknown escape \\q");
}

}  // namespace
}  // namespace e2e
