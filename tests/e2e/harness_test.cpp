// Self-tests of the end-to-end harness, run against the small e2e_probe program and the fake
// rundll32 rather than the real program.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "harness/e2e_harness.h"

namespace e2e {
namespace {

// One line ends in a bare newline and the other in a carriage return and newline, so a test can
// tell the raw bytes from the split lines. The escapes keep the expected UTF-8 independent of how
// the source is encoded.
constexpr char kProbeLines[] = "probe line one\nprobe line two \xD0\x94\xD1\x83\xD0\xB1\r\n";
constexpr char kProbePromptText[] =
    "\xD0\x94\xD0\xBB\xD1\x8F \xD0\xBF\xD1\x80\xD0\xBE\xD0\xB1\xD1\x8B.\n\n"
    "\xD0\x9E\xD1\x82\xD0\xBA\xD1\x80\xD1\x8B\xD1\x82\xD1\x8C?";  // "Для пробы.\n\nОткрыть?"

// True while a process with this id runs.
bool processRuns(DWORD processId) {
  // A process that has ended can still be opened while someone holds a handle to it, so opening
  // alone proves nothing. Its handle is signalled from the end on, and only a live process makes
  // the zero wait time out.
  const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
  return process.valid() && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// The id the probe's sleep-with-child and leave-child modes write to standard error ("child=<id>").
std::optional<DWORD> childOf(const RunResult& result) {
  // Any additional line on standard error makes the result empty. The 6 below is the length of
  // "child=", so "child=1234" gives 1234.
  const std::vector<std::string> lines = result.errorLines();
  if (lines.size() != 1 || lines[0].rfind("child=", 0) != 0) return std::nullopt;
  return static_cast<DWORD>(std::strtoul(lines[0].c_str() + 6, nullptr, 10));
}

// Each test gets its own temporary folder with a freshly installed probe. A failed assertion in
// SetUp keeps the test body from running, so the tests may rely on the probe path.
class HarnessTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::optional<fs::path> installed =
        installProgram(folder.path(), false, L"e2e_probe.exe");
    ASSERT_TRUE(installed);
    probe = *installed;
  }

  // Sets only the program and its arguments. Everything else keeps the defaults of RunOptions
  // until a test changes it.
  RunOptions probeRun(std::vector<std::wstring> arguments) const {
    RunOptions options;
    options.program = probe;
    options.arguments = std::move(arguments);
    return options;
  }

  TempFolder folder;
  fs::path probe;
};

TEST_F(HarnessTest, TheChildGetsExactlyTheGivenEnvironmentAndFolder) {
  // Set in this process: one passed on untouched, one removed for the child.
  ASSERT_TRUE(SetEnvironmentVariableW(L"LARKON_E2E_UNTOUCHED", L"inherited"));
  // It must exist in this process: otherwise "unset" in the child's output would not show that the
  // harness had removed it.
  ASSERT_TRUE(SetEnvironmentVariableW(L"LARKON_E2E_REMOVED", L"must not arrive"));
  const fs::path appData = folder / "Данные/AppData";
  const fs::path work = folder / "work";
  // The program starts in this folder, so it has to exist. The AppData path is only passed on as
  // text and is not created here.
  ASSERT_TRUE(createFolders(work));

  RunOptions options =
      probeRun({L"env", L"LARKON_E2E_SET", L"LARKON_E2E_EMPTY", L"LARKON_E2E_REMOVED",
                L"LARKON_E2E_UNTOUCHED", L"PATH", L"APPDATA"});
  options.currentDirectory = work;
  options.environment = {
      {L"LARKON_E2E_SET", L"value \x0414\x0443\x0431"},
      {L"LARKON_E2E_EMPTY", L""},
      {L"larkon_e2e_removed", std::nullopt},  // names match whatever their case
      {L"Path", L"C:\\only\\this"},
      {L"APPDATA", appData.native()},
  };
  const RunResult result = runProgram(options);

  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_EQ(result.exitCode, 0u);
  // The probe reports the names in the order of its arguments and its folder last. An empty value
  // shows as "LARKON_E2E_EMPTY=", distinct from the "unset" of a removed variable.
  EXPECT_EQ(result.errorLines(), (std::vector<std::string>{
                                     "LARKON_E2E_SET=value \xD0\x94\xD1\x83\xD0\xB1",
                                     "LARKON_E2E_EMPTY=",
                                     "LARKON_E2E_REMOVED unset",
                                     "LARKON_E2E_UNTOUCHED=inherited",
                                     "PATH=C:\\only\\this",
                                     "APPDATA=" + utf8Path(appData),
                                     "cwd=" + utf8Path(work),
                                 }));
}

TEST_F(HarnessTest, ExitCodeKeepsAll32BitsAndStandardErrorItsBytes) {
  // The last code has its top bit set and uses the upper bytes, so it would change if the exit
  // code were narrowed or treated as a signed number on the way.
  for (const DWORD code : {0u, 42u, 0xC0000005u}) {
    SCOPED_TRACE(code);
    const RunResult result = runProgram(probeRun({L"exit", std::to_wstring(code)}));
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, code);
    // The raw text keeps the carriage return that errorLines() drops, so the two checks together
    // show that only the splitting alters the output.
    EXPECT_EQ(result.standardError, kProbeLines);
    EXPECT_EQ(
        result.errorLines(),
        (std::vector<std::string>{"probe line one", "probe line two \xD0\x94\xD1\x83\xD0\xB1"}));
  }
}

// Covers the two ways in which the harness ends a run: its own timeout, and a window wait that
// misses. Each case starts a probe that sleeps with a child process, then checks the reported
// reason and that both processes are gone.
TEST_F(HarnessTest, ARunThatCannotGoOnIsEndedAtOnceWithItsChild) {
  struct Case {
    const char* name;
    std::chrono::milliseconds timeout;
    std::function<bool()> wait;  // true when it saw what it waited for
    std::string missing;         // empty: the timeout ends the run
  };
  const Case cases[] = {
      {"the run's timeout", 2s, [] { return false; }, ""},
      // A timeout beyond the test's own: only the missed wait can end these runs.
      {"a missing window", 600s,
       [] { return findWindow(L"webview", L"Larkon Helper", 1s).has_value(); },
       "no visible window of class \"webview\" titled \"Larkon Helper\" appeared within 1 s"},
      {"a missing prompt", 600s,
       [] { return waitForPrompt(L"Larkon Helper", 1500ms).has_value(); },
       "no visible \"#32770\" box captioned \"Larkon Helper\" appeared within 1500 ms"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    DWORD probeId = 0;
    // Both flags start as true, so the checks below fail if whileRunning is not called at all.
    bool seen = true;
    bool seenLater = true;
    RunOptions options = probeRun({L"sleep-with-child"});
    options.timeout = item.timeout;
    // The callback captures this iteration's locals by reference, which works because runProgram
    // is called within the same iteration.
    options.whileRunning = [&](const RunningProgram& running) {
      probeId = running.processId;
      seen = item.wait();
      // Once the run is over, a further wait gives up at once rather than miss again.
      seenLater = findWindow(L"webview", L"Larkon Helper", 600s).has_value();
    };
    RunResult result;
    if (item.missing.empty()) {
      result = runProgram(options);
    } else {
      // A missed wait reports a test failure of its own. The macro absorbs it and requires exactly
      // one non-fatal failure containing this text, so a second miss by the later wait would be
      // noticed.
      EXPECT_NONFATAL_FAILURE(result = runProgram(options), item.missing);
    }

    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_FALSE(seen);
    EXPECT_FALSE(seenLater);
    EXPECT_EQ(result.missing, item.missing);
    // Only the case without a missing text counts as timed out. With 600 s allowed, the others end
    // about when their wait of 1 s or 1500 ms does.
    EXPECT_EQ(result.timedOut, item.missing.empty());
    // The exit code is the same for all cases; timedOut and missing are what tell the causes
    // apart.
    EXPECT_EQ(result.exitCode, 0xE2E0DEADu);
    const std::optional<DWORD> child = childOf(result);
    ASSERT_TRUE(child) << result.standardError;
    // Checked without any waiting: by the time runProgram returns, the probe and its child must
    // both have ended.
    EXPECT_FALSE(processRuns(probeId));
    EXPECT_FALSE(processRuns(*child));
  }
}

TEST_F(HarnessTest, WhatTheProgramLeftRunningEndsWithItsResult) {
  // Declared outside the block because the id is needed after the result has been destroyed.
  std::optional<DWORD> child;
  {
    // The block sets the lifetime that is being tested: the child outlives the program while the
    // result exists, and is ended when the result goes out of scope.
    const RunResult result = runProgram(probeRun({L"leave-child"}));
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    child = childOf(result);
    ASSERT_TRUE(child) << result.standardError;
    EXPECT_TRUE(processRuns(*child));  // nothing waits for what the program started
  }
  // Killing completes asynchronously.
  const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, *child));
  // An invalid handle means that the process is already gone. Otherwise it gets up to 10 s to
  // finish ending.
  EXPECT_TRUE(!process.valid() || WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0);
}

// Answers the same box in four ways. The probe passes the answer on both as its exit code and as
// "answer=<id>", so each case checks the two against one expected number.
TEST_F(HarnessTest, APromptInThePrivateDesktopIsFoundReadAndAnswered) {
  struct Case {
    const char* name;
    std::function<bool(HWND)> answer;
    DWORD exitCode;
  };
  // Escape and WM_CLOSE both expect IDCANCEL although the box has only the buttons Yes and No, so
  // cancelling stays distinct from answering No.
  const Case cases[] = {
      {"Yes", [](HWND box) { return answerPrompt(box, IDYES); }, IDYES},
      {"No", [](HWND box) { return answerPrompt(box, IDNO); }, IDNO},
      {"Escape", [](HWND box) { return closePrompt(box, PromptClosing::escapeKey); }, IDCANCEL},
      {"WM_CLOSE", [](HWND box) { return closePrompt(box, PromptClosing::closeMessage); },
       IDCANCEL},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    std::optional<Prompt> prompt;
    // Starts as true, so only a search that really ran and found nothing lets the check below
    // pass.
    bool visibleFromDefaultDesktop = true;
    bool answered = false;
    RunOptions options = probeRun({L"prompt"});
    options.whileRunning = [&](const RunningProgram&) {
      prompt = waitForPrompt(L"Larkon Helper");
      if (!prompt) return;
      // A thread that has not switched desktops looks in the default one.
      std::thread([&] {
        visibleFromDefaultDesktop = FindWindowW(L"#32770", L"Larkon Helper") != nullptr;
      }).join();
      // Answered only after the other thread has been joined. The box must still be open while the
      // default desktop is searched, or finding nothing there would prove nothing.
      answered = item.answer(prompt->box);
    };
    const RunResult result = runProgram(options);

    ASSERT_TRUE(result.started) << result.startError;
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->text, kProbePromptText);
    EXPECT_EQ(prompt->owner, nullptr);
    // Sorted because the order in which the child windows are enumerated is not what is tested;
    // IDYES is 6 and IDNO is 7.
    std::vector<int> buttons = prompt->buttonIds;
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_TRUE(prompt->yesIsDefault);
    EXPECT_FALSE(visibleFromDefaultDesktop);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, item.exitCode);
    EXPECT_EQ(result.errorLines(),
              std::vector<std::string>{"answer=" + std::to_string(item.exitCode)});
  }
}

TEST_F(HarnessTest, FindsTheMainWindowWithItsRectangles) {
  std::optional<FoundWindow> found;
  RunOptions options = probeRun({L"window"});
  options.whileRunning = [&](const RunningProgram&) {
    found = findWindow(L"webview", L"Larkon Helper");
    // The window is closed as soon as it has been measured, so that the probe ends by itself with
    // exit code 0. The message is posted, so the callback does not wait for the closing.
    if (found) PostMessageW(found->window, WM_CLOSE, 0, 0);
  };
  const RunResult result = runProgram(options);
  ASSERT_TRUE(result.started) << result.startError;
  ASSERT_TRUE(found);
  EXPECT_EQ(found->windowRect.left, 10);
  EXPECT_EQ(found->windowRect.top, 20);
  // The rectangle stores edges, not sizes: a left edge of 10 and a width of 640 put the right edge
  // at 650.
  EXPECT_EQ(found->windowRect.right - found->windowRect.left, 640);
  EXPECT_EQ(found->windowRect.bottom - found->windowRect.top, 480);
  EXPECT_EQ(found->clientRect.left, 0);
  EXPECT_GT(found->clientRect.right, 0);
  EXPECT_LT(found->clientRect.bottom, 480);  // the caption takes its share
  EXPECT_EQ(result.exitCode, 0u);
}

TEST_F(HarnessTest, WindowWaitsGiveUpOnceTheProgramHasEnded) {
  // Starts with a value, so the final check passes only if the wait really returned an empty
  // result.
  std::optional<Prompt> prompt{Prompt{}};
  RunOptions options = probeRun({L"exit", L"0"});
  // Holds back the search until the program has ended. pollFor then finds the run already over,
  // searches once and returns without recording a miss, which would have failed this test.
  options.whileRunning = [&](const RunningProgram& running) {
    while (!running.ended()) std::this_thread::sleep_for(20ms);
    prompt =
        waitForPrompt(L"Larkon Helper", 600s);  // would fail the test by its timeout if it waited
  };
  const RunResult result = runProgram(options);
  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_FALSE(prompt);
}

// The probe starts the fake, and the fake leaves a report file in its own folder. The two cases
// differ in which handles the probe lets the fake inherit, and in whether the browser variable is
// set.
TEST_F(HarnessTest, FakeRundll32ReportsHowItWasStarted) {
  struct Case {
    const char* name;
    const wchar_t* inheritance;
    std::optional<std::wstring> browserArguments;
    std::string expectedArguments;
    std::string expectedInheritance;
  };
  // In the first case the event handle reaches the fake and the report says "valid"; in the second
  // it does not, and the report says "invalid".
  const Case cases[] = {
      {"inheriting everything", L"inherit-all", L"--disable-quic", "--disable-quic", "valid"},
      {"inheriting only NUL", L"handle-list", std::nullopt, "unset", "invalid"},
  };
  const std::optional<fs::path> rundll32 = installFakeRundll32(folder / "fake bin");
  ASSERT_TRUE(rundll32);
  const fs::path work = folder / "рабочая";
  ASSERT_TRUE(createFolders(work));
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // Removes the previous case's report, so that a fake which did not start cannot pass on old
    // content. Before the first case there is nothing to delete, so the result is ignored.
    DeleteFileW((folder / "fake bin/rundll32-report.txt").c_str());
    RunOptions options = probeRun({L"rundll32", rundll32->native(), item.inheritance});
    options.currentDirectory = work;
    // An empty optional removes the variable for the program, which the report shows as "unset".
    options.environment[L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"] = item.browserArguments;
    options.passInheritableEvent = true;
    const RunResult result = runProgram(options);

    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_EQ(result.exitCode, 0u)
        << "the probe gives the fake's exit code, or 10..13 when it could not start it";
    // Not const, because operator[] adds an empty string for a missing key. An incomplete report
    // therefore fails the comparisons instead of ending the test.
    std::map<std::string, std::string> report = readRundllReport(folder / "fake bin");
    EXPECT_EQ(report["command-line"],
              "rundll32 url.dll,FileProtocolHandler https://example.invalid/fwlink/p/?LinkId=1");
    EXPECT_EQ(report["module"], utf8Path(*rundll32));
    EXPECT_EQ(report["WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"], item.expectedArguments);
    for (const char* stream : {"stdin", "stdout", "stderr"}) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The rest of the entry is left open and is printed on failure.
      EXPECT_EQ(report[stream].rfind("type=2 nul=yes ", 0), 0u) << stream << ": " << report[stream];
    }
    EXPECT_EQ(report["current-directory"], utf8Path(work));
    EXPECT_EQ(report["inherited-handle"], item.expectedInheritance);
    // The event shows from the other side whether the handle arrived: it is no longer set after a
    // fake that got a valid handle, and still set after one that did not.
    EXPECT_EQ(result.inheritableEventStillSet, item.expectedInheritance != "valid");
  }
}

// Runs the fake directly as the program, without the probe in between, so that its report
// describes what runProgram itself hands over.
TEST_F(HarnessTest, TheProgramGetsNulForInputAndOutputAPipeForErrorsAndTheOfferedEvent) {
  const std::optional<fs::path> rundll32 = installFakeRundll32(folder / "direct run");
  ASSERT_TRUE(rundll32);
  RunOptions options;
  options.program = *rundll32;
  options.arguments = {L"two words", L"x"};
  options.passInheritableEvent = true;
  const RunResult result = runProgram(options);

  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_EQ(result.exitCode, 0u);
  std::map<std::string, std::string> report = readRundllReport(folder / "direct run");
  std::string commandLine = utf8Path(*rundll32);
  commandLine.insert(0, 1, '"');
  // The raw string begins with the quote that closes the program path. The result has the form
  // "<path>" "two words" x: the argument with a space is quoted and the plain one is not.
  commandLine += R"(" "two words" x)";
  EXPECT_EQ(report["command-line"], commandLine);
  EXPECT_EQ(report["stdin"].rfind("type=2 nul=yes ", 0), 0u) << report["stdin"];
  EXPECT_EQ(report["stdout"].rfind("type=2 nul=yes ", 0), 0u) << report["stdout"];
  EXPECT_EQ(report["stderr"].rfind("type=3 nul=no ", 0), 0u) << report["stderr"];
  // No current directory was set in the options, and the program then starts in the folder it lies
  // in.
  EXPECT_EQ(report["current-directory"], utf8Path(folder / "direct run"));
  EXPECT_EQ(report["inherited-handle"], "valid");
  EXPECT_FALSE(result.inheritableEventStillSet);
}

TEST(HarnessFiles, TempFolderHoldsCyrillicPathsAndIsRemovedWithReadOnlyContent) {
  fs::path removedPath;
  {
    TempFolder inner;
    removedPath = inner.path();
    ASSERT_TRUE(inner.writeFile("Кэш/вложенная/файл — ё.txt", "содержимое"));
    EXPECT_EQ(inner.readFile("Кэш/вложенная/файл — ё.txt"), "содержимое");
    EXPECT_TRUE(inner.exists("Кэш/вложенная"));
    // Windows refuses to delete a read-only file, so the folder's destructor has to clear the
    // attribute before it can remove the tree.
    ASSERT_TRUE(SetFileAttributesW((inner / "Кэш/вложенная/файл — ё.txt").c_str(),
                                   FILE_ATTRIBUTE_READONLY));
    // A file that does not exist gives an empty optional, which differs from the empty string of
    // an empty file.
    EXPECT_FALSE(inner.readFile("missing.txt"));
  }
  EXPECT_FALSE(pathExists(removedPath));
}

TEST(HarnessFiles, EvergreenRuntimeIsRegisteredInThe32BitViewUntilDestroyedThenTheOldValueReturns) {
  TempFolder folder;
  static constexpr wchar_t kClientState[] =
      L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  // Reads the value directly from the registry rather than through the harness, in the 32-bit
  // view. A missing value, another type or a text too long for the buffer all give nullopt.
  const auto registered = []() -> std::optional<std::wstring> {
    wchar_t value[1024];
    // The size is in bytes and RegGetValueW overwrites it with the length read, so it is set anew
    // for each call.
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, kClientState, L"EBWebView",
                     RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, value,
                     &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::wstring(value);
  };
  // What was registered before (a per-user runtime of the machine's own) comes back afterwards.
  const std::optional<std::wstring> before = registered();
  {
    std::optional<EvergreenRuntime> runtime =
        EvergreenRuntime::install(folder / "runtime", L"121.0.1.2");
    ASSERT_TRUE(runtime);
    EXPECT_EQ(runtime->versionFolder(), folder / "runtime/121.0.1.2");
    EXPECT_TRUE(folder.exists("runtime/121.0.1.2/EBWebView/x64/EmbeddedBrowserWebView.dll"));
    EXPECT_EQ(registered(), (folder / "runtime/121.0.1.2").native());
    {
      std::optional<EvergreenRuntime> second = EvergreenRuntime::install(folder / "second", L"122.0.1.2");
      ASSERT_TRUE(second);
      EXPECT_EQ(registered(), (folder / "second/122.0.1.2").native());
    }
    EXPECT_EQ(registered(), (folder / "runtime/121.0.1.2").native());
  }
  // If nothing was registered at first, before is empty and the value has to be absent again.
  EXPECT_EQ(registered(), before);
}

TEST(HarnessText, LogLinesAreRecognisedByTheirForm) {
  EXPECT_EQ(logLineMessage("2026/12/15 09:05:07 Result: 80070002"), "Result: 80070002");
  // A timestamp and its space with nothing after them is a valid line with an empty message, not a
  // malformed one.
  EXPECT_EQ(logLineMessage("2026/12/15 09:05:07 "), "");
  EXPECT_EQ(logLineMessage("2026/12/15 9:05:07 Result"), std::nullopt);
  EXPECT_EQ(logLineMessage("26/12/15 09:05:07 Result"), std::nullopt);
  EXPECT_EQ(logLineMessage("Result: 80070002"), std::nullopt);
  EXPECT_EQ(logMessages("2026/12/15 09:05:07 a\r\n2026/12/15 09:05:08 b\n"),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(logMessages("2026/12/15 09:05:07 a\nstray text\n"), std::nullopt);
  // Empty output is a valid log without messages; nullopt is kept for output with a malformed
  // line.
  EXPECT_EQ(logMessages(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
