#pragma once
// Harness for the end-to-end tests: GoogleTest programs that install LarkonHelper.exe with the
// test-double WebView2 runtime into a temporary folder, run it under Wine in a private desktop
// with an exact environment, answer its prompt and read what it left behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wide.h"
#include "base/win/unique_handle.h"

namespace e2e {

namespace fs = std::filesystem;
using larkon::narrow;  // UTF-16 to UTF-8: unpaired surrogates become U+FFFD
using larkon::UniqueHandle;
using larkon::wide;    // UTF-8 to UTF-16: ill-formed input becomes U+FFFD
using namespace std::chrono_literals;

// ---- Text ----

fs::path pathFromUtf8(std::string_view utf8);
std::string utf8Path(const fs::path& path);

// A string value as the double's log writes it (JSON-quoted).
std::string quoted(std::string_view utf8);
std::string quotedPath(const fs::path& path);
// A window handle as the double's log writes it ("0x" and lower-case hex).
std::string windowText(HWND window);

// Splits at "\n" (a "\r" before it is dropped); no empty last line for a final line feed.
std::vector<std::string> splitLines(std::string_view text);
// The message of a program log line "YYYY/MM/DD hh:mm:ss <message>", or nullopt for any other form.
std::optional<std::string> logLineMessage(std::string_view line);
// The messages of all standard error lines, in order; nullopt when any line has another form.
std::optional<std::vector<std::string>> logMessages(std::string_view standardError);

// ---- Files ----

// A folder of its own under GetTempPathW for one test. Removed at the end unless the test failed
// (then its path is printed). While one exists, no other end-to-end test runs in any process:
// they share the Wine prefix's registry (the Evergreen runtime value).
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const fs::path& path() const { return path_; }
  // A path inside the folder; "/" and "\" both separate, UTF-8 (Cyrillic is fine).
  fs::path operator/(std::string_view relativeUtf8) const;
  bool createFolder(std::string_view relativeUtf8) const;
  bool writeFile(std::string_view relativeUtf8, std::string_view bytes) const;
  std::optional<std::string> readFile(std::string_view relativeUtf8) const;
  bool exists(std::string_view relativeUtf8) const;

 private:
  UniqueHandle lock_;
  fs::path path_;
};

bool createFolders(const fs::path& path);
bool writeFile(const fs::path& path, std::string_view bytes);  // creates missing parent folders
std::optional<std::string> readFile(const fs::path& path);
bool pathExists(const fs::path& path);
// Deletes a tree, read-only files included; goes on past what it cannot delete.
bool removeTree(const fs::path& path);
// Polls every 20 ms; true once the file exists.
bool waitForFile(const fs::path& path, std::chrono::milliseconds timeout = 10s);

// ---- Installing ----

// The folder of the running test program (the build's bin folder: the program, the double, the
// fake rundll32 and the probes are there).
fs::path buildOutputFolder();
// Copies <bin>\<programName> into <folder>\app\ and, with withDouble, the double as
// <folder>\app\WebView2Loader.dll. Returns the installed program's path.
std::optional<fs::path> installProgram(const fs::path& folder, bool withDouble,
                                       std::wstring_view programName = L"LarkonHelper.exe");
// Copies the double to any path (missing folders are made).
bool copyDoubleTo(const fs::path& target);

// A WebView2 runtime is installed on this machine, as the program's built-in loader finds it:
// never under Wine, usually on Windows. Tests that need none hide it from the program.
bool machineHasInstalledRuntime();

// The double installed as a per-user Evergreen runtime:
// <root>\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll, and
// HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-...} value "EBWebView" =
// <root>\<version> in the 32-bit registry view. At destruction the value goes, or the one it
// replaced (a per-user runtime of the machine's own) comes back.
class EvergreenRuntime {
 public:
  static std::optional<EvergreenRuntime> install(const fs::path& root,
                                                 std::wstring_view version = L"120.0.2210.91");
  EvergreenRuntime(EvergreenRuntime&& other) noexcept;
  EvergreenRuntime& operator=(EvergreenRuntime&&) = delete;
  EvergreenRuntime(const EvergreenRuntime&) = delete;
  ~EvergreenRuntime();

  const fs::path& versionFolder() const { return versionFolder_; }
  const fs::path& dll() const { return dll_; }

 private:
  EvergreenRuntime(fs::path versionFolder, fs::path dll, std::optional<std::wstring> previous);
  fs::path versionFolder_;
  fs::path dll_;
  std::optional<std::wstring> previous_;
  bool owned_ = true;
};

// The machine's WebView2 policy BrowserExecutableFolder for LarkonHelper.exe, set to a folder
// (HKLM\Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder): an elevated program
// takes no variable, so a run that must find no runtime on a machine that has one gets a folder
// that holds none this way. At destruction the value goes, or the one it replaced comes back.
class MachineBrowserFolderPolicy {
 public:
  static std::optional<MachineBrowserFolderPolicy> set(const fs::path& folder);
  MachineBrowserFolderPolicy(MachineBrowserFolderPolicy&& other) noexcept;
  MachineBrowserFolderPolicy& operator=(MachineBrowserFolderPolicy&&) = delete;
  MachineBrowserFolderPolicy(const MachineBrowserFolderPolicy&) = delete;
  ~MachineBrowserFolderPolicy();

 private:
  explicit MachineBrowserFolderPolicy(std::optional<std::wstring> previous);
  std::optional<std::wstring> previous_;
  bool owned_ = true;
};

// Copies the fake rundll32 as <folder>\rundll32.exe; returns that path.
std::optional<fs::path> installFakeRundll32(const fs::path& folder);
// The fake's report in <folder>\rundll32-report.txt as key → value (see fake_rundll32.cpp);
// empty when there is none.
std::map<std::string, std::string> readRundllReport(const fs::path& folder);

// ---- The double's scenario and log ----

using EnvironmentChanges = std::map<std::wstring, std::optional<std::wstring>>;  // nullopt removes

// Writes a scenario after checking it with the double's own parser (a test failure if it is not
// valid, so a typo cannot silently give the defaults).
bool writeScenario(const fs::path& path, std::string_view text);
// LARKON_DOUBLE_SCENARIO and LARKON_DOUBLE_LOG for the run.
EnvironmentChanges doubleVariables(const fs::path& scenario, const fs::path& log);
// The log's lines; empty when there is no log.
std::vector<std::string> readLogLines(const fs::path& log);
// Fails the test for every line that means the program broke the runtime's rules (UNEXPECTED,
// VIOLATION, LEAK, REFUSED, SCENARIO-ERROR, a handler that answers the wrong IIDs).
void expectNoBrokenRules(const std::vector<std::string>& log);

// True when `expected` occurs in `lines` in this order (other lines may come between).
testing::AssertionResult inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);
std::ptrdiff_t countOf(const std::vector<std::string>& lines, const std::string& line);
// The index of the first such line, -1 when there is none.
std::ptrdiff_t indexOf(const std::vector<std::string>& lines, const std::string& line);

// The lines with the values that differ from run to run replaced: the window handle by
// "parentWindow=<window>", any client size in put_Bounds by "right=<width> bottom=<height>", the
// count of files in Purge, which the program's worker deletes meanwhile, by "purge=files:<n>".
std::vector<std::string> normalisedLog(std::vector<std::string> lines);

// The double's entry line for a client that passes `profile` as its user-data folder, made
// beforehand, and its environment options, with the browser flag set, the cache folders as
// `caches` says ("absent", "present:...", "no-folder") and the profile's Purge as `purge` says
// ("absent", "files:<n>").
std::string entryLogLine(const fs::path& profile, std::string_view caches = "absent",
                         std::string_view purge = "absent");

// The double's line for the program's environment options, which follows the entry line: the
// browser flag, no language, the target version of the interfaces declared, no single sign-on.
extern const std::string optionsLogLine;

// The normalised log of a start the way the program makes it, every call succeeding: from the
// entry point up to the navigation to the panel's start address.
std::vector<std::string> startUpLogLines(const fs::path& profile, std::string_view caches = "absent",
                                         std::string_view purge = "absent");

// ---- Running a program ----

struct RunningProgram {
  HANDLE process = nullptr;
  DWORD processId = 0;
  bool ended() const;
};

struct RunOptions {
  fs::path program;
  std::vector<std::wstring> arguments;
  fs::path currentDirectory;  // empty: the program's folder
  // Over the harness's own environment; names match case-insensitively.
  EnvironmentChanges environment;
  // Runs on a helper thread attached to the run's private desktop while the program runs. Inside
  // it, waitForPrompt and findWindow give up as soon as the program has ended; when one gives up
  // on a program that still runs, the run ends at once (see RunResult::missing).
  std::function<void(const RunningProgram&)> whileRunning;
  std::chrono::milliseconds timeout = 60s;
  // Hand the program one inheritable event, its handle value in LARKON_TEST_INHERITED_HANDLE.
  bool passInheritableEvent = false;
  // No window of the program's class "webview" can be created in the run's desktop: a CBT hook
  // from e2e_window_refuser.dll, set before the program starts, makes CreateWindowExW fail.
  bool refuseProgramWindow = false;
};

struct RunResult {
  bool started = false;
  std::string startError;     // why it did not start
  DWORD exitCode = 0;         // all 32 bits
  bool timedOut = false;      // killed (with its descendants) after the timeout
  // What a window wait in whileRunning gave up on while the program still ran, e.g.
  // 'no visible window of class "webview" titled "Larkon Helper" appeared within 20 s'. The
  // program and its descendants were then killed at once, and the test failed with this text.
  std::string missing;
  std::string standardError;  // the bytes as written
  // With passInheritableEvent: false when some process reset the event, which the fake rundll32
  // does to an event it inherited.
  bool inheritableEventStillSet = true;

  // The run's job object. What the program started may outlive it (nothing waits for the download
  // command); whatever of the run still runs is killed when the last copy of this result goes,
  // or when the test process dies, so no process of a test outlives it.
  std::shared_ptr<const UniqueHandle> job;

  std::vector<std::string> errorLines() const { return splitLines(standardError); }
};

// Starts the program with CreateProcessW in a private desktop, standard input and output on NUL,
// standard error into a pipe, exactly the given environment and no other inherited handles.
// Returns when the program has ended, or after killing it and its descendants when the timeout
// passes or a window wait misses.
RunResult runProgram(const RunOptions& options);

// ---- Windows in the run's desktop (call from whileRunning) ----

struct Prompt {
  HWND box = nullptr;
  std::string text;  // the body (static control 0xFFFF), UTF-8, line feeds kept
  HWND owner = nullptr;
  std::vector<int> buttonIds;
  bool yesIsDefault = false;  // IDYES has BS_DEFPUSHBUTTON
};

// The waits below poll every 20 ms. Called from whileRunning, they give nothing at once when the
// program has ended, and when the timeout passes while it still runs they end the run (a test
// failure naming what was missing and how long the wait took).

// A visible "#32770" box with the caption (any caption when it is empty).
std::optional<Prompt> waitForPrompt(std::wstring_view caption,
                                    std::chrono::milliseconds timeout = 20s);
// Clicks a button (IDYES, IDNO) with BM_CLICK; false when the box has no such button.
bool answerPrompt(HWND box, int buttonId);
enum class PromptClosing { closeMessage, escapeKey };
bool closePrompt(HWND box, PromptClosing how);

struct FoundWindow {
  HWND window = nullptr;
  RECT windowRect{};
  RECT clientRect{};
};

// A visible top-level window of that class and title.
std::optional<FoundWindow> findWindow(std::wstring_view className, std::wstring_view title,
                                      std::chrono::milliseconds timeout = 20s);

}  // namespace e2e
