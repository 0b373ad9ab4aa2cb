// The real LarkonHelper.exe under Wine: with the test-double WebView2 runtime, without any
// runtime (the prompt and the download command), and with the double installed as an Evergreen
// runtime for the built-in loader. Each run has an exact environment and a private desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>

#include "base/win/elevation.h"
#include "base/win/environment.h"
#include "base/windows_path.h"
#include "harness/e2e_harness.h"

namespace e2e {
namespace {

constexpr char startAddress[] = "https://panel.larkon.example/";
constexpr char bridge[] = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";
constexpr char promptText[] =
    "Для работы программы нужен компонент Microsoft Edge WebView2 (обычно уже есть в Windows "
    "10/11).\n\nОткрыть страницу загрузки?";
constexpr char downloadCommand[] =
    "rundll32 url.dll,FileProtocolHandler https://go.microsoft.com/fwlink/p/?LinkId=2124703";
const char* const cacheFiles[] = {"Cache/Cache_Data/data_1", "Code Cache/js/index-dir/the-real-index",
                                  "Service Worker/ScriptCache/abc_0"};

// The system's message for an error code, as the program must log it (Wine's wording differs
// from Windows', so it comes from the system here too).
std::string systemMessage(DWORD code) {
  wchar_t buffer[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, 512, nullptr);
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n')) --length;
  return narrow(std::wstring_view(buffer, length));
}

class ProgramTest : public testing::Test {
 protected:
  enum class Runtime { double_, none, evergreen };

  void SetUp() override {
    ASSERT_TRUE(folder_.createFolder("appdata/Roaming"));
    ASSERT_TRUE(folder_.createFolder("work"));
    ASSERT_TRUE(folder_.createFolder("tools"));
  }

  fs::path profile() const { return folder_ / "appdata/Roaming/LarkonHelper"; }

  // A runtime the machine has (on Windows, as a rule) is hidden from a run that must find none,
  // with the override both loaders honour: a fixed-version folder that holds no runtime. An
  // elevated program takes it only from the machine's policy, set for this test.
  void hideInstalledRuntime(EnvironmentChanges& environment) {
    if (!machineHasInstalledRuntime()) return;
    ASSERT_TRUE(folder_.createFolder("no-runtime"));
    environment[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = (folder_ / "no-runtime").native();
    if (larkon::runsElevated() && !hiddenByPolicy_) {
      std::optional<MachineBrowserFolderPolicy> policy = MachineBrowserFolderPolicy::set(folder_ / "no-runtime");
      ASSERT_TRUE(policy);
      hiddenByPolicy_.emplace(std::move(*policy));
    }
  }

  void putCachesAndProfileData() const {
    for (const char* file : cacheFiles) {
      ASSERT_TRUE(writeFile(profile() / "EBWebView/Default" / file, "cached"));
    }
    ASSERT_TRUE(writeFile(profile() / "EBWebView/Default/Preferences", "{}"));
    ASSERT_TRUE(writeFile(profile() / "EBWebView/Default/Local Storage/leveldb/000003.log", "kept"));
  }

  void expectCachesGoneAndProfileKept() const {
    for (const char* cache : {"Cache", "Code Cache", "Service Worker"}) {
      EXPECT_FALSE(pathExists(profile() / "EBWebView/Default" / cache)) << cache;
    }
    EXPECT_EQ(readFile(profile() / "EBWebView/Default/Preferences"), "{}");
    EXPECT_EQ(readFile(profile() / "EBWebView/Default/Local Storage/leveldb/000003.log"), "kept");
  }

  // How many files lie anywhere below the folder: 0 when there is none, the largest count when it
  // changed under the count (the worker deletes as it goes).
  static std::size_t filesBelow(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(folder, error)) return 0;
    std::size_t files = 0;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file(error)) ++files;
    }
    return error ? std::numeric_limits<std::size_t>::max() : files;
  }

  // While the program runs: once its window is there, waits until no more than `left` files lie
  // in the profile's Purge and caches and nothing is left at `gone` when given (the worker
  // deletes a folder after its files), up to a minute; notes whether that happened while the
  // program still ran, then closes the window as the user would.
  std::function<void(const RunningProgram&)> closeOnceDeleted(std::size_t left, bool& whileOpen,
                                                              fs::path gone = {}) {
    return [this, left, &whileOpen, gone](const RunningProgram& running) {
      const std::optional<FoundWindow> found = findWindow(L"webview", L"Larkon Helper");
      if (!found) return;
      const auto deleted = [&] {
        std::size_t files = filesBelow(profile() / "Purge");
        for (const char* cache : {"Cache", "Code Cache", "Service Worker"}) {
          const std::size_t more = filesBelow(profile() / "EBWebView/Default" / cache);
          files = more == std::numeric_limits<std::size_t>::max() ? more : files + more;
        }
        return files <= left && (gone.empty() || !pathExists(gone));
      };
      for (int i = 0; i < 3000 && !running.ended() && !deleted(); ++i) Sleep(20);
      whileOpen = !running.ended() && deleted();
      PostMessageW(found->window, WM_CLOSE, 0, 0);
    };
  }

  enum class ProgramWindow { allowed, refused };

  RunResult run(Runtime runtime, std::string_view scenario,
                std::function<void(const RunningProgram&)> whileRunning = {},
                EnvironmentChanges extra = {}, ProgramWindow window = ProgramWindow::allowed) {
    std::optional<fs::path> program = installProgram(folder_.path(), runtime == Runtime::double_);
    if (!program) {
      ADD_FAILURE() << "cannot install the program";
      return {};
    }
    program_ = *program;
    if (runtime == Runtime::evergreen) {
      std::optional<EvergreenRuntime> installed =
          EvergreenRuntime::install(folder_ / "EdgeWebView/Application");
      if (installed) {
        evergreen_.emplace(std::move(*installed));
      } else {
        ADD_FAILURE() << "cannot install the Evergreen runtime";
      }
    }
    if (!writeScenario(folder_ / "scenario.txt", scenario)) ADD_FAILURE() << "bad scenario";
    DeleteFileW((folder_ / "double.log").c_str());  // each run's log of its own

    RunOptions options;
    options.program = program_;
    options.currentDirectory = folder_ / "work";
    options.environment = doubleVariables(folder_ / "scenario.txt", folder_ / "double.log");
    options.environment[L"APPDATA"] = (folder_ / "appdata/Roaming").native();
    options.environment[L"PATH"] = (folder_ / "tools").native() + L";C:\\windows\\system32";
    options.environment[L"PATHEXT"] = L".COM;.EXE;.BAT;.CMD";
    // A value of the user's own is replaced, not combined.
    options.environment[L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"] = L"--enable-features=UserOwn";
    if (runtime == Runtime::none) hideInstalledRuntime(options.environment);
    for (auto& [name, value] : extra) options.environment[name] = value;
    options.whileRunning = std::move(whileRunning);
    options.refuseProgramWindow = window == ProgramWindow::refused;
    RunResult result = runProgram(options);
    log_ = readLogLines(folder_ / "double.log");
    expectNoBrokenRules(log_);
    return result;
  }

  // While the program runs: waits for the navigation, notes the client area, then closes the
  // window as the user would.
  std::function<void(const RunningProgram&)> closeAfterNavigation(RECT& client) {
    return [this, &client](const RunningProgram& running) {
      const std::optional<FoundWindow> found = findWindow(L"webview", L"Larkon Helper");
      if (!found) return;
      const std::string navigation = std::string("WebView.Navigate uri=") + e2e::quoted(startAddress);
      for (int i = 0; i < 1000 && !running.ended(); ++i) {
        const std::vector<std::string> lines = readLogLines(folder_ / "double.log");
        if (std::find(lines.begin(), lines.end(), navigation) != lines.end()) break;
        Sleep(20);
      }
      GetClientRect(found->window, &client);
      PostMessageW(found->window, WM_CLOSE, 0, 0);
    };
  }

  TempFolder folder_;
  fs::path program_;
  std::optional<EvergreenRuntime> evergreen_;
  std::optional<MachineBrowserFolderPolicy> hiddenByPolicy_;
  std::vector<std::string> log_;
};

TEST_F(ProgramTest, HappyPathFromStartToClose) {
  putCachesAndProfileData();
  RECT client{};
  const RunResult result = run(Runtime::double_, "references-at-exit\n", closeAfterNavigation(client));

  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.standardError, "");
  ASSERT_GT(client.right, 0);
  // Nothing is released before the process ends: releasing the controller would close the web
  // view during the exit.
  for (const char* object : {"Environment", "Controller", "WebView"}) {
    EXPECT_EQ(countOf(log_, std::string("at-exit ") + object + " held=1"), 1) << object;
  }

  // When the runtime is asked for an environment, the three caches are out of its way, in Purge.
  EXPECT_TRUE(inOrder(normalisedLog(log_), startUpLogLines(profile(), "absent", "files:<n>")));
  // The environment-created handler asks for the controller with the program's window.
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                          [](const std::string& line) {
                            return line.rfind("Environment.CreateCoreWebView2Controller parentWindow=0x", 0) == 0 &&
                                   line.find(" handler=ok") != std::string::npos;
                          }),
            1);
  // Bounds follow the client area: the last ones before the navigation are the final size.
  const std::ptrdiff_t navigation = indexOf(log_, std::string("WebView.Navigate uri=") + e2e::quoted(startAddress));
  std::string lastBounds;
  for (std::ptrdiff_t i = 0; i < navigation; ++i) {
    if (log_[static_cast<std::size_t>(i)].rfind("Controller.put_Bounds", 0) == 0) {
      lastBounds = log_[static_cast<std::size_t>(i)];
    }
  }
  EXPECT_EQ(lastBounds, "Controller.put_Bounds left=0 top=0 right=" + std::to_string(client.right) +
                            " bottom=" + std::to_string(client.bottom));
  expectCachesGoneAndProfileKept();
}

// The caches are moved out of the browser's way before it starts, and what was moved is deleted
// while the window is open, by a worker that nothing waits for; it begins once the window is
// open, so that its deletions do not slow the start: the whole tree is still in Purge when the
// runtime is asked for an environment.
TEST_F(ProgramTest, TheMovedCachesAreDeletedWhileTheWindowIsOpen) {
  putCachesAndProfileData();
  constexpr int files = 2000;
  for (int file = 0; file < files; ++file) {
    ASSERT_TRUE(writeFile(profile() / "EBWebView/Default/Cache/Cache_Data" /
                              ("f_" + std::to_string(file)),
                          "cached"));
  }
  bool deletedWhileOpen = false;
  const RunResult result = run(Runtime::double_, "", closeOnceDeleted(0, deletedWhileOpen));

  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.standardError, "");
  ASSERT_FALSE(log_.empty());
  const std::size_t moved = files + std::size(cacheFiles);
  EXPECT_EQ(normalisedLog(log_).front(), entryLogLine(profile(), "absent", "files:<n>"));
  EXPECT_EQ(log_.front(), entryLogLine(profile(), "absent", "files:" + std::to_string(moved)));
  EXPECT_TRUE(deletedWhileOpen);
  EXPECT_TRUE(pathExists(profile() / "Purge"));
  EXPECT_EQ(filesBelow(profile() / "Purge"), 0u);
  expectCachesGoneAndProfileKept();
}

// A run that ends while its worker still deletes (here the double closes the window right after
// the navigation) ends as always, and whatever it left in Purge, or an earlier run left there, is
// deleted at the next start.
TEST_F(ProgramTest, WhatARunLeftInPurgeIsDeletedAtTheNextStart) {
  const fs::path earlier = profile() / "Purge/0000000000000001-01d0000000000000-Cache";
  ASSERT_TRUE(writeFile(earlier / "Cache_Data/index", "left"));
  ASSERT_TRUE(createFolders(earlier / "Cache_Data/half-deleted"));
  ASSERT_TRUE(writeFile(earlier / "read-only", "left"));
  ASSERT_TRUE(SetFileAttributesW((earlier / "read-only").c_str(), FILE_ATTRIBUTE_READONLY));
  for (int file = 0; file < 500; ++file) {
    ASSERT_TRUE(writeFile(profile() / "EBWebView/Default/Cache/Cache_Data" /
                              ("f_" + std::to_string(file)),
                          "cached"));
  }
  const RunResult first = run(Runtime::double_, "close\n");
  ASSERT_TRUE(first.started) << first.startError;
  EXPECT_EQ(first.exitCode, 0u);
  EXPECT_EQ(first.standardError, "");
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(normalisedLog(log_).front(), entryLogLine(profile(), "absent", "files:<n>"));

  bool deletedWhileOpen = false;
  const RunResult next = run(Runtime::double_, "", closeOnceDeleted(0, deletedWhileOpen, earlier));
  ASSERT_TRUE(next.started) << next.startError;
  EXPECT_EQ(next.exitCode, 0u);
  EXPECT_TRUE(deletedWhileOpen);
  EXPECT_EQ(filesBelow(profile() / "Purge"), 0u);
  EXPECT_FALSE(pathExists(earlier));
}

// A second instance starts while the first one's browser holds a file in Cache (here the test
// holds it, without delete sharing). Windows refuses to move a folder with a file open in it, so
// that cache is deleted in place; Wine moves it all the same. Either way the held file is not
// lost, and all the rest is deleted.
TEST_F(ProgramTest, ASecondInstanceKeepsWhatTheFirstOnesBrowserHoldsAndDeletesTheRest) {
  putCachesAndProfileData();
  for (int file = 0; file < 50; ++file) {
    ASSERT_TRUE(writeFile(profile() / "EBWebView/Default/Cache" / ("f_" + std::to_string(file)),
                          "cached"));
  }
  const fs::path heldPath = profile() / "EBWebView/Default/Cache/Cache_Data/data_1";
  const UniqueHandle held(CreateFileW(heldPath.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr));
  ASSERT_TRUE(held.valid());

  bool deletedWhileOpen = false;
  const RunResult result = run(Runtime::double_, "", closeOnceDeleted(1, deletedWhileOpen));

  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(deletedWhileOpen);
  // The one file left is the held one, where the browser has it or in the moved tree.
  const bool inPlace = pathExists(heldPath);
  bool moved = false;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(profile() / "Purge", error)) {
    moved = moved || entry.path().filename() == "data_1";
  }
  EXPECT_NE(inPlace, moved);
  char content[16] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(held.get(), content, sizeof content, &read, nullptr));
  EXPECT_EQ(std::string(content, read), "cached");
  for (const char* cache : {"Code Cache", "Service Worker"}) {
    EXPECT_FALSE(pathExists(profile() / "EBWebView/Default" / cache)) << cache;
  }
  EXPECT_EQ(readFile(profile() / "EBWebView/Default/Preferences"), "{}");
}

// A first run: APPDATA holds nothing yet. The program makes the profile folder before the browser
// starts (the runtime would make it too, with what access it chose), and the caches' purge takes
// it as it is.
TEST_F(ProgramTest, OnAFirstRunTheProfileFolderExistsWhenTheBrowserStarts) {
  ASSERT_FALSE(pathExists(profile()));
  const RunResult result = run(Runtime::double_, "close\n");
  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.standardError, "");
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.front(), entryLogLine(profile(), "absent", "absent"));
}

TEST_F(ProgramTest, PageMessagesAreEchoedInsideTheEventAndCallsAnsweredAfterIt) {
  const RunResult result = run(Runtime::double_,
                               "message {\"id\":7,\"method\":\"any\",\"params\":[1,{\"a\":null}]}\n"
                               "message-nonstring\n"
                               "message not json\\n\\u001b[2J\n"
                               "message {\"ID\":-3}\n"
                               // What JSON allows where no key's rule looks: an unpaired
                               // surrogate escape (text cut inside an emoji), a huge number.
                               "message {\"id\":8,\"method\":\"\\\\uD83D\",\"params\":[1e400]}\n"
                               // No call: its log line quotes what the page sent, backslash and all.
                               "message {\"p\":\"\\\\uD800\n"
                               "close\n");
  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_EQ(result.exitCode, 0u);

  const std::string call7 = R"({"id":7,"method":"any","params":[1,{"a":null}]})";
  const std::string reply7 = "window._rpc[7].resolve(null); window._rpc[7] = undefined";
  const std::string replyMinus3 = "window._rpc[-3].resolve(null); window._rpc[-3] = undefined";
  const std::string call8 = R"({"id":8,"method":"\uD83D","params":[1e400]})";
  const std::string reply8 = "window._rpc[8].resolve(null); window._rpc[8] = undefined";
  EXPECT_TRUE(inOrder(
      log_,
      {
          "event WebMessageReceived text=" + e2e::quoted(call7),
          "WebView.PostWebMessageAsString webMessageAsString=" + e2e::quoted(call7) + " during=WebMessageReceived",
          "WebView.ExecuteScript javaScript=" + e2e::quoted(reply7) + " handler=null",
          "event WebMessageReceived text=null",
          "WebView.PostWebMessageAsString webMessageAsString=null during=WebMessageReceived",
          "event WebMessageReceived text=" + e2e::quoted("not json\n\x1b[2J"),
          "WebView.PostWebMessageAsString webMessageAsString=" + e2e::quoted("not json\n\x1b[2J") +
              " during=WebMessageReceived",
          "WebView.ExecuteScript javaScript=" + e2e::quoted(replyMinus3) + " handler=null",
          "event WebMessageReceived text=" + e2e::quoted(call8),
          "WebView.ExecuteScript javaScript=" + e2e::quoted(reply8) + " handler=null",
          "event close",
      }));
  // One reply per call, each run from the message loop rather than inside the event.
  EXPECT_EQ(countOf(log_, "WebView.ExecuteScript javaScript=" + e2e::quoted(reply7) + " handler=null"), 1);
  EXPECT_EQ(countOf(log_, "WebView.ExecuteScript javaScript=" + e2e::quoted(replyMinus3) + " handler=null"), 1);
  EXPECT_EQ(countOf(log_, "WebView.ExecuteScript javaScript=" + e2e::quoted(reply8) + " handler=null"), 1);
  for (const std::string& line : log_) {
    if (line.rfind("WebView.ExecuteScript", 0) == 0) {
      EXPECT_EQ(line.find("during="), std::string::npos) << line;
    }
  }
  // Every string the runtime handed over was freed.
  EXPECT_EQ(countOf(log_, "freed WebMessageReceivedEventArgs.TryGetWebMessageAsString during=WebMessageReceived"), 5);

  // No reply for what is no call, but one log line each that stays one line.
  const std::optional<std::vector<std::string>> messages = logMessages(result.standardError);
  ASSERT_TRUE(messages) << result.standardError;
  ASSERT_EQ(messages->size(), 3u) << result.standardError;
  EXPECT_EQ((*messages)[0], "invalid RPC message: empty text");
  EXPECT_EQ((*messages)[1].rfind("invalid RPC message: ", 0), 0u);
  EXPECT_EQ((*messages)[2],
            "invalid RPC message: syntax error at the end of the text: unterminated string; "
            R"(last read: '"\\uD800')");
  EXPECT_EQ(result.standardError.find('\x1b'), std::string::npos);
  EXPECT_EQ(result.standardError.find('\r'), std::string::npos);
}

TEST_F(ProgramTest, ClipboardReadIsGrantedToThePanelOnly) {
  const RunResult result = run(Runtime::double_,
                               "permission 6 https://panel.larkon.example/orders?x=1\n"
                               "permission 6 https://evil.example/\n"
                               "permission 6 https://panel.larkon.example.evil.example/\n"
                               "permission 2 https://panel.larkon.example/\n"
                               "permission 4 https://panel.larkon.example/\n"
                               "close\n");
  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_EQ(result.exitCode, 0u);
  std::vector<std::string> states;
  for (const std::string& line : log_) {
    if (line.rfind("PermissionRequestedEventArgs.put_State", 0) == 0) states.push_back(line);
  }
  const std::string during = " during=PermissionRequested";
  EXPECT_EQ(states, (std::vector<std::string>{
                        "PermissionRequestedEventArgs.put_State state=1" + during,
                        "PermissionRequestedEventArgs.put_State state=0" + during,
                        "PermissionRequestedEventArgs.put_State state=0" + during,
                        "PermissionRequestedEventArgs.put_State state=0" + during,
                        "PermissionRequestedEventArgs.put_State state=0" + during,
                    }));
}

struct FailureCase {
  const char* name;
  const char* scenario;
  DWORD exitCode;
  std::string logMessage;
  bool prompt;
};

TEST_F(ProgramTest, RuntimeFailuresAndTheirLogLines) {
  const FailureCase cases[] = {
      {"entry point refuses", "entry-status 0x80004005\n", 0, "Result: 80004005", true},
      {"environment fails", "environment-status 0x80070005\n", 1,
       "Creating environment failed with 80070005", false},
      {"controller fails", "controller-status 0x8007139f\n", 1,
       "Creating controller failed with 8007139f", false},
      // Never completed, so without a look at the call's result the window would stay empty.
      {"the controller call fails at once", "controller-call-status 0x80070057\n", 1,
       "Creating controller failed with 80070057", false},
      {"settings cannot be read", "last-error get_Settings 87\n", 1, systemMessage(87), false},
      {"context menu setting fails", "last-error put_AreDefaultContextMenusEnabled 5\n", 1,
       systemMessage(5), false},
      {"developer tools setting fails", "last-error put_AreDevToolsEnabled 1400\n", 1,
       systemMessage(1400), false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool prompted = false;
    const RunResult result = run(Runtime::double_, c.scenario, [&](const RunningProgram&) {
      if (const std::optional<Prompt> prompt = waitForPrompt(L"Larkon Helper", 20s)) {
        prompted = true;
        answerPrompt(prompt->box, IDNO);
      }
    });
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(prompted, c.prompt);
    EXPECT_EQ(logMessages(result.standardError), std::vector<std::string>{c.logMessage})
        << result.standardError;
    EXPECT_EQ(indexOf(log_, std::string("WebView.Navigate uri=") + e2e::quoted(startAddress)), -1);
  }
}

TEST_F(ProgramTest, AFailingSettingStopsTheLaterOnes) {
  const RunResult result = run(Runtime::double_, "last-error put_AreDefaultContextMenusEnabled 5\n");
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(countOf(log_, "Settings.put_AreDefaultContextMenusEnabled value=0"), 1);
  EXPECT_EQ(countOf(log_, "Settings.put_AreDevToolsEnabled value=0"), 0);
}

TEST_F(ProgramTest, ClosingTheWindowWhileTheBrowserStartsEndsQuietly) {
  struct Case {
    const char* name;
    const char* scenario;
    std::vector<std::string> logHas;
    bool controllerAskedFor;
  };
  const Case cases[] = {
      {"while the controller is awaited",
       "withhold-controller\nevents-after CreateCoreWebView2Controller\nclose\n", {"event close"}, true},
      // The environment arrives for a window that is gone: no controller is asked for it, and no
      // failure is reported for it.
      {"before the environment arrives", "close-before-environment\n",
       {"close-before-environment windows=1", "completion Environment status=00000000"}, false},
      // The controller arrives for a window that is gone: it is not taken, whatever its status.
      {"before the controller arrives", "close-before-controller\n",
       {"close-before-controller posted=1", "completion Controller status=00000000"}, true},
      {"before a failed controller arrives", "close-before-controller\ncontroller-status 0x80004005\n",
       {"close-before-controller posted=1", "completion Controller status=80004005"}, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    bool prompted = false;
    const RunResult result = run(Runtime::double_, row.scenario, [&](const RunningProgram&) {
      if (const auto prompt = waitForPrompt(L"Larkon Helper", 10s)) {
        prompted = true;
        answerPrompt(prompt->box, IDNO);
      }
    });
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_FALSE(prompted);
    EXPECT_EQ(result.standardError, "");
    EXPECT_TRUE(inOrder(log_, row.logHas));
    const bool controllerAskedFor =
        std::any_of(log_.begin(), log_.end(), [](const std::string& line) {
          return line.rfind("Environment.CreateCoreWebView2Controller", 0) == 0;
        });
    EXPECT_EQ(controllerAskedFor, row.controllerAskedFor);
    EXPECT_EQ(indexOf(log_, std::string("WebView.Navigate uri=") + e2e::quoted(startAddress)), -1);
  }
}

// A window that CreateWindowExW could not make is no window the user closed: the pane goes on
// with the null window, the runtime refuses it, and the program ends on that failure instead of
// waiting for ever with nothing on screen.
TEST_F(ProgramTest, AWindowThatCannotBeCreatedEndsTheProgramWithTheControllerFailure) {
  bool prompted = false;
  const RunResult result = run(
      Runtime::double_, "",
      [&](const RunningProgram&) {
        if (const auto prompt = waitForPrompt(L"Larkon Helper", 10s)) {
          prompted = true;
          answerPrompt(prompt->box, IDNO);
        }
      },
      {}, ProgramWindow::refused);
  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_FALSE(prompted);
  EXPECT_EQ(logMessages(result.standardError),
            std::vector<std::string>{"Creating controller failed with 80070057"})
      << result.standardError;
  EXPECT_TRUE(inOrder(log_, {"completion Environment status=00000000",
                             "Environment.CreateCoreWebView2Controller parentWindow=0x0 handler=ok"}));
  EXPECT_EQ(indexOf(log_, std::string("WebView.Navigate uri=") + e2e::quoted(startAddress)), -1);
}

// WebView2 would take a relative profile folder from the executable's folder, the file steps from
// the current directory: the program resolves it once, against the current directory.
TEST_F(ProgramTest, AProfileFolderWithoutAppDataIsResolvedOnceInTheCurrentDirectory) {
  const struct {
    const char* name;
    std::optional<std::wstring> appData;
  } cases[] = {{"APPDATA empty", L""}, {"APPDATA unset", std::nullopt}};
  const fs::path profileInWork = folder_ / "work/LarkonHelper";
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(removeTree(profileInWork));
    ASSERT_TRUE(writeFile(profileInWork / "EBWebView/Default/Cache/Cache_Data/data_1", "cached"));
    RECT client{};
    const RunResult result = run(Runtime::double_, "", closeAfterNavigation(client), {{L"APPDATA", row.appData}});
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.standardError, "");
    ASSERT_FALSE(log_.empty());
    // The caches the browser will use are the ones purged: the entry line sees none.
    EXPECT_EQ(normalisedLog(log_).front(), entryLogLine(profileInWork, "absent", "files:<n>"));
    EXPECT_TRUE(pathExists(profileInWork / "EBWebView/Default"));
    EXPECT_FALSE(pathExists(profileInWork / "EBWebView/Default/Cache"));
    EXPECT_FALSE(pathExists(program_.parent_path() / "LarkonHelper"));
  }
}

// The stamp is the machine's local clock as Windows shows it, whatever a TZ variable says (the C
// runtime would follow one, and misread this POSIX form as UTC-5). The clock must be off UTC, or a
// program that stamps UTC would pass too. Under Wine a process's clock follows the Unix TZ it
// starts with, which every process of the run inherits, and the cross build gives the end-to-end
// tests TZ=<+05>-5; on Windows the clock is the machine's time zone, which no variable moves.
TEST_F(ProgramTest, LogLinesCarryTheLocalClockOfWindowsWhateverTZSays) {
  const EnvironmentChanges tz = {{L"TZ", L"<+05>-5"}};
  const auto probeClock = [&] {
    RunOptions options;
    options.program = buildOutputFolder() / "e2e_probe.exe";
    options.arguments = {L"clock"};
    options.environment = tz;
    const RunResult probe = runProgram(options);
    EXPECT_EQ(probe.exitCode, 0u);
    std::map<std::string, std::string> readings;  // local, utc, offset-minutes
    for (const std::string& line : probe.errorLines()) {
      const size_t separator = line.find('=');
      if (separator != std::string::npos) readings[line.substr(0, separator)] = line.substr(separator + 1);
    }
    return readings;
  };
  std::map<std::string, std::string> before = probeClock();
  ASSERT_EQ(before.count("offset-minutes"), 1u);
  if (before["offset-minutes"] == "0") {
    wchar_t value[64];
    if (GetEnvironmentVariableW(L"TZ", value, 64) == 0) {
      GTEST_SKIP() << "this machine's clock is UTC (" << before["local"]
                   << "), so a stamp in UTC could not be told from a local one";
    }
    FAIL() << "the clock is UTC (" << before["local"] << ") although this run has a TZ";
  }
  const RunResult result = run(Runtime::double_, "environment-status 0x80070005\n", {}, tz);
  std::map<std::string, std::string> after = probeClock();
  ASSERT_EQ(result.exitCode, 1u);
  const std::string stamp = result.standardError.substr(0, 19);
  // The stamps are "YYYY/MM/DD hh:mm:ss", so their order is that of the text.
  EXPECT_LE(before["local"], stamp) << result.standardError;
  EXPECT_LE(stamp, after["local"]) << result.standardError;
}

// No WebView2 runtime at all: the prompt, and on Yes the download command through the shell.
class RuntimeMissingTest : public ProgramTest {
 protected:
  struct Seen {
    std::optional<Prompt> prompt;
    bool windowShown = false;
  };

  RunResult runAndAnswer(std::function<void(HWND box)> answer, Seen& seen) {
    putCachesAndProfileData();
    return run(Runtime::none, "", [&, answer](const RunningProgram&) {
      seen.prompt = waitForPrompt(L"Larkon Helper");
      seen.windowShown = findWindow(L"webview", L"Larkon Helper", 2s).has_value();
      if (seen.prompt) answer(seen.prompt->box);
    });
  }
};

TEST_F(RuntimeMissingTest, ThePromptAsksAndYesStartsTheDownloadCommandFromPath) {
  ASSERT_TRUE(installFakeRundll32(folder_ / "tools"));
  Seen seen;
  const RunResult result = runAndAnswer([](HWND box) { answerPrompt(box, IDYES); }, seen);
  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_EQ(result.exitCode, 0u);

  ASSERT_TRUE(seen.prompt);
  EXPECT_EQ(seen.prompt->text, promptText);
  EXPECT_EQ(seen.prompt->owner, nullptr);
  EXPECT_EQ(seen.prompt->buttonIds, (std::vector<int>{IDYES, IDNO}));
  EXPECT_TRUE(seen.prompt->yesIsDefault);
  EXPECT_TRUE(seen.windowShown);  // the empty window stays on screen beside the prompt

  ASSERT_TRUE(waitForFile(folder_ / "tools/rundll32-report.txt"));
  const std::map<std::string, std::string> report = readRundllReport(folder_ / "tools");
  EXPECT_EQ(report.at("command-line"), downloadCommand);
  EXPECT_EQ(report.at("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"), "--disable-quic");
  for (const char* stream : {"stdin", "stdout", "stderr"}) {
    EXPECT_NE(report.at(stream).find("nul=yes"), std::string::npos) << stream << ": " << report.at(stream);
  }
  EXPECT_EQ(report.at("current-directory"), utf8Path(folder_ / "work"));
  expectCachesGoneAndProfileKept();
}

TEST_F(RuntimeMissingTest, TheDownloadCommandInheritsNoOtherHandles) {
  ASSERT_TRUE(installFakeRundll32(folder_ / "tools"));
  const std::optional<fs::path> program = installProgram(folder_.path(), false);
  ASSERT_TRUE(program);
  RunOptions options;
  options.program = *program;
  options.currentDirectory = folder_ / "work";
  options.environment[L"APPDATA"] = (folder_ / "appdata/Roaming").native();
  options.environment[L"PATH"] = (folder_ / "tools").native();
  hideInstalledRuntime(options.environment);
  options.passInheritableEvent = true;
  options.whileRunning = [](const RunningProgram&) {
    if (const auto prompt = waitForPrompt(L"Larkon Helper")) answerPrompt(prompt->box, IDYES);
  };
  const RunResult result = runProgram(options);
  ASSERT_TRUE(result.started) << result.startError;
  ASSERT_TRUE(waitForFile(folder_ / "tools/rundll32-report.txt"));
  EXPECT_EQ(readRundllReport(folder_ / "tools").at("inherited-handle"), "invalid");
  EXPECT_TRUE(result.inheritableEventStillSet);
}

// Nothing waits for the download command: the program has ended while the command still runs.
TEST_F(RuntimeMissingTest, TheProgramEndsWhileTheDownloadCommandStillRuns) {
  ASSERT_TRUE(installFakeRundll32(folder_ / "tools"));
  // The fake holds until this event is set, which happens whatever way the test ends.
  const std::wstring holdName = L"larkon-e2e-hold-" + std::to_wstring(GetCurrentProcessId());
  const UniqueHandle hold(CreateEventW(nullptr, TRUE, FALSE, holdName.c_str()));
  ASSERT_TRUE(hold.valid());
  const struct Release {
    HANDLE event;
    ~Release() { SetEvent(event); }
  } releaseAtEnd{hold.get()};

  bool endedWhileHeld = false;
  const RunResult result = run(
      Runtime::none, "",
      [&](const RunningProgram& running) {
        const std::optional<Prompt> prompt = waitForPrompt(L"Larkon Helper");
        if (!prompt) return;
        answerPrompt(prompt->box, IDYES);
        if (!waitForFile(folder_ / "tools/rundll32-report.txt")) return;
        // A program that waited for the held command would never end: release it after a while.
        endedWhileHeld = WaitForSingleObject(running.process, 20000) == WAIT_OBJECT_0;
        if (!endedWhileHeld) SetEvent(hold.get());
      },
      {{L"LARKON_TEST_RUNDLL32_HOLD", holdName}});
  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_TRUE(endedWhileHeld) << "the program waited for the download command";

  const std::map<std::string, std::string> report = readRundllReport(folder_ / "tools");
  ASSERT_EQ(report.count("process-id"), 1u);
  const auto childId = static_cast<DWORD>(std::strtoul(report.at("process-id").c_str(), nullptr, 10));
  const UniqueHandle child(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, childId));
  ASSERT_TRUE(child.valid()) << "the download command has already ended";
  EXPECT_EQ(WaitForSingleObject(child.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(hold.get());
  ASSERT_EQ(WaitForSingleObject(child.get(), 20000), WAIT_OBJECT_0);
  DWORD childExit = 1;
  EXPECT_TRUE(GetExitCodeProcess(child.get(), &childExit));
  EXPECT_EQ(childExit, 0u);
}

struct AnswerCase {
  const char* name;
  std::function<void(HWND)> answer;
  bool decoyInCurrentDirectory;
};

TEST_F(RuntimeMissingTest, NothingStartsOnNoOrEscapeOrWithADecoyInTheCurrentDirectory) {
  const AnswerCase cases[] = {
      {"No", [](HWND box) { answerPrompt(box, IDNO); }, false},
      {"Escape", [](HWND box) { closePrompt(box, PromptClosing::escapeKey); }, false},
      {"Yes, with a decoy in the current directory", [](HWND box) { answerPrompt(box, IDYES); }, true},
  };
  ASSERT_TRUE(installFakeRundll32(folder_ / "tools"));
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.decoyInCurrentDirectory) {
      ASSERT_TRUE(installFakeRundll32(folder_ / "work"));
    }
    Seen seen;
    const RunResult result = runAndAnswer(c.answer, seen);
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(seen.prompt);
    Sleep(500);  // a wrongly started child would have written its report by now
    EXPECT_FALSE(pathExists(folder_ / "tools/rundll32-report.txt"));
    EXPECT_FALSE(pathExists(folder_ / "work/rundll32-report.txt"));
  }
}

TEST_F(RuntimeMissingTest, NoRuntimeAnywhereIsLoggedAsFileNotFound) {
  Seen seen;
  const RunResult result = runAndAnswer([](HWND box) { answerPrompt(box, IDNO); }, seen);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(logMessages(result.standardError), std::vector<std::string>{"Result: 80070002"})
      << result.standardError;
}

// A WebView2Loader.dll in the working folder must not run: only the executable's own folder and
// System32 are searched.
TEST_F(RuntimeMissingTest, ALoaderPlantedInTheCurrentDirectoryIsNotLoaded) {
  ASSERT_TRUE(copyDoubleTo(folder_ / "work/WebView2Loader.dll"));
  Seen seen;
  const RunResult result = runAndAnswer([](HWND box) { answerPrompt(box, IDNO); }, seen);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_TRUE(seen.prompt);
  EXPECT_TRUE(log_.empty());  // the double never ran
}

TEST_F(RuntimeMissingTest, ALoaderWithoutTheEntryPointIsReported) {
  const std::optional<fs::path> program = installProgram(folder_.path(), false);
  ASSERT_TRUE(program);
  ASSERT_TRUE(CopyFileW(L"C:\\windows\\system32\\version.dll",
                        (program->parent_path() / "WebView2Loader.dll").c_str(), FALSE));
  bool prompted = false;
  RunOptions options;
  options.program = *program;
  options.currentDirectory = folder_ / "work";
  options.environment[L"APPDATA"] = (folder_ / "appdata/Roaming").native();
  hideInstalledRuntime(options.environment);
  options.whileRunning = [&](const RunningProgram&) {
    if (const auto prompt = waitForPrompt(L"Larkon Helper")) {
      prompted = true;
      answerPrompt(prompt->box, IDNO);
    }
  };
  const RunResult result = runProgram(options);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_TRUE(prompted);
  // The loader on disk is unusable, so the built-in loader looks for an installed runtime.
  EXPECT_EQ(logMessages(result.standardError), std::vector<std::string>{"Result: 80070002"})
      << result.standardError;
}

// No WebView2Loader.dll anywhere: the built-in loader starts the installed Evergreen runtime.
TEST_F(ProgramTest, TheBuiltInLoaderStartsAnInstalledEvergreenRuntime) {
  if (machineHasInstalledRuntime()) {
    GTEST_SKIP() << "this machine has a WebView2 runtime, which the search may find before the double";
  }
  putCachesAndProfileData();
  RECT client{};
  const RunResult result = run(Runtime::evergreen, "", closeAfterNavigation(client));
  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(inOrder(
      log_,
      {
          // The built-in loader hands the program's options to the runtime as they are.
          "internal checkRunningInstance=true runtimeType=0 userDataFolder=" + quotedPath(profile()) +
              " environmentOptions=non-null handler=ok",
          optionsLogLine,
          "completion Environment status=00000000",
          "Controller.MoveFocus reason=0",
          std::string("WebView.AddScriptToExecuteOnDocumentCreated javaScript=") + e2e::quoted(bridge) +
              " handler=null",
          "Settings.put_AreDevToolsEnabled value=0",
          std::string("WebView.Navigate uri=") + e2e::quoted(startAddress),
      }));
  expectCachesGoneAndProfileKept();
}

// The end of the process tells the worker to stop after the entry in hand and waits for it, at
// most 500 ms, or a log line says that it did not stop in time: runs that end at once while it
// deletes a large tree end with status 0, nothing but the caches goes, and what is left waits in
// Purge for the next start.
TEST_F(ProgramTest, TheEndOfTheProcessStopsTheWorkerWithinItsBound) {
  putCachesAndProfileData();
  constexpr int folders = 50, filesPerFolder = 100;  // some 15 are deleted per run here
  for (int folder = 0; folder < folders; ++folder) {
    for (int file = 0; file < filesPerFolder; ++file) {
      ASSERT_TRUE(writeFile(profile() / "EBWebView/Default/Cache/Cache_Data" / (L"d" + std::to_wstring(folder)) /
                                (L"f_" + std::to_wstring(file)),
                            "cached"));
    }
  }
  std::size_t cached = 0;
  for (const char* cache : {"Cache", "Code Cache", "Service Worker"}) {
    cached += filesBelow(profile() / "EBWebView/Default" / cache);
  }
  std::size_t left = cached;
  for (int runNumber = 1; runNumber <= 30; ++runNumber) {
    SCOPED_TRACE("run " + std::to_string(runNumber));
    const RunResult result = run(Runtime::double_, "close\n");
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(readFile(profile() / "EBWebView/Default/Preferences"), "{}");
    EXPECT_EQ(readFile(profile() / "EBWebView/Default/Local Storage/leveldb/000003.log"), "kept");
    left = filesBelow(profile() / "Purge");
  }
  // The runs stopped the worker in the middle of the tree: it deleted, and did not finish.
  EXPECT_LT(left, cached);
  EXPECT_GT(left, 0u);
}

// Folder links made on the Linux side (tests/unit/linux_links_fixture.cmake, in the folder
// LARKON_LINUX_LINKS names), so under Wine only: its e2e\appdata\LarkonHelper is a profile folder
// whose EBWebView is a link to moved-ebwebview\e2e\appdata\LarkonHelper.
class ProgramWithLinuxLinks : public ProgramTest {};

// Under Wine every process is elevated and its redirection trust does nothing, so the purge
// follows no link above the caches; the browser, which would write the whole profile through it,
// is not started either: one fatal line names the folder.
TEST_F(ProgramWithLinuxLinks, ElevatedTheBrowserIsNotStartedThroughALinkAboveTheCaches) {
  const std::string fixture = larkon::environmentVariable("LARKON_LINUX_LINKS");
  ASSERT_FALSE(fixture.empty()) << "LARKON_LINUX_LINKS is not set";
  const fs::path appData = pathFromUtf8(fixture) / "e2e/appdata";
  const fs::path movedEbWebView = pathFromUtf8(fixture) / "moved-ebwebview/e2e/appdata/LarkonHelper";
  ASSERT_TRUE(pathExists(appData / "LarkonHelper/EBWebView/Default/Cache/Cache_Data/data_1"));

  const RunResult result = run(Runtime::double_, "", {}, {{L"APPDATA", appData.native()}});

  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 1u);
  // The log line writes each backslash of the path as two, as of any text: it reads back one way.
  std::string folder;
  for (const char c : larkon::joinPath({utf8Path(appData), "LarkonHelper\\EBWebView"})) {
    folder += c == '\\' ? std::string("\\\\") : std::string(1, c);
  }
  EXPECT_EQ(logMessages(result.standardError),
            std::vector<std::string>{"Not starting the browser: " + folder + " is a link that is not followed"})
      << result.standardError;
  EXPECT_TRUE(log_.empty());  // the runtime was never asked for an environment
  EXPECT_EQ(readFile(movedEbWebView / "Default/Cache/Cache_Data/data_1"), "data");
  EXPECT_EQ(readFile(movedEbWebView / "Default/Preferences"), "{}");
  EXPECT_FALSE(pathExists(appData / "LarkonHelper/Purge"));
  EXPECT_FALSE(pathExists(movedEbWebView / "Purge"));
}

}  // namespace
}  // namespace e2e
