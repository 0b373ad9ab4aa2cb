// The real-runtime check: the program's own window, pane, bridge and remote-call handling against
// whatever WebView2 runtime this machine has, found as the program finds it. The pane opens a page
// of the check's own (check_page.h), whose scripts report in one message; the check adds what
// only the host can read back (settings, bounds) and prints one line per check on standard error:
//   TIME controller ready: <ms> ms after start
//   PASS|FAIL <check>[: <detail>]
//   TIME first navigation completed: <ms> ms after start
//   SKIP <reason>                                  (no runtime; exit status 77)
// Exit status 0 when every check passed, 1 otherwise. It ends by itself after --seconds
// (default 60) when the page never reports. With LARKON_REAL_RUNTIME_REQUIRED=1, finding no
// runtime is a failure, not a skip.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/wide.h"
#include "base/win/environment.h"
#include "base/win/unique_handle.h"
#include "build_settings.h"
#include "real_runtime/check_page.h"
#include "real_runtime/check_report.h"
#include "window/browser_pane.h"
#include "window/com_apartment.h"
#include "window/main_window.h"
#include "window/webview2/built_in_loader.h"
#include "window/webview2/handler_object.h"
#include "window/webview2/loader.h"
#include "windows/startup.h"

namespace larkon::real_runtime {
namespace {

using Clock = std::chrono::steady_clock;
using Microsoft::WRL::ComPtr;

constexpr int defaultSeconds = 60;

const Clock::time_point startTime = Clock::now();

// The watchdog thread writes too; whole lines only.
void say(const std::string& line) {
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

std::string sinceStart() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startTime);
  return std::to_string(elapsed.count()) + " ms after start";
}

std::string rectText(const RECT& rect) {
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
         std::to_string(rect.bottom);
}

std::string statusText(HRESULT status) { return hex32(static_cast<std::uint32_t>(status)); }

// What the check is waiting for, for the watchdog's line.
enum class Phase { controller, report, navigation, done };
std::atomic<Phase> phase{Phase::controller};

const char* phaseText(Phase value) {
  switch (value) {
    case Phase::controller:
      return "the pane was not ready";
    case Phase::report:
      return "the page did not report";
    case Phase::navigation:
      return "the page's navigation did not complete";
    case Phase::done:
      break;
  }
  return "the check did not end";
}

// Ends the process with a failure when the check has not finished by the deadline, whatever the
// runtime is doing on the UI thread meanwhile.
class Watchdog {
 public:
  explicit Watchdog(int seconds)
      : finished_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        thread_([this, seconds] {
          if (WaitForSingleObject(finished_.get(), static_cast<DWORD>(seconds) * 1000) == WAIT_OBJECT_0) return;
          say(std::string("FAIL finished within ") + std::to_string(seconds) + " s: " + phaseText(phase.load()));
          ExitProcess(failedStatus);
        }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    SetEvent(finished_.get());
    thread_.join();
  }

 private:
  UniqueHandle finished_;
  std::thread thread_;
};

// Our handler for the web view's NavigationCompleted event; lives as long as the check.
class NavigationCompletedHandler final
    : public HandlerObject<webview2::ICoreWebView2NavigationCompletedEventHandler> {
 public:
  explicit NavigationCompletedHandler(std::function<void(bool succeeded)> completed)
      : completed_(std::move(completed)) {}

  HRESULT STDMETHODCALLTYPE Invoke(webview2::ICoreWebView2*,
                                   webview2::ICoreWebView2NavigationCompletedEventArgs* args) override {
    BOOL succeeded = FALSE;
    if (args) static_cast<void>(args->get_IsSuccess(&succeeded));
    completed_(succeeded != FALSE);
    return S_OK;
  }

 private:
  std::function<void(bool)> completed_;
};

// What arrives while the message loop runs; the window closes once both are there.
struct Arrivals {
  MainWindow* window = nullptr;
  std::optional<std::string> report;
  std::optional<bool> navigationSucceeded;

  void closeWhenComplete() {
    phase = !report ? Phase::report : !navigationSucceeded ? Phase::navigation : Phase::done;
    if (phase == Phase::done && window) window->requestClose();
  }
};

// Which loader the pane will use and, for the built-in one, what its runtime search finds.
std::string loaderText() {
  const LoaderLookup lookup = findEnvironmentEntryPoint();
  if (!lookup.entryPoint) return "no loader: " + lookup.error;
  if (lookup.entryPoint != builtInLoader().entryPoint) return "WebView2Loader.dll beside the check";
  const RuntimeChoice choice = chooseRuntime("", liveEvergreenSystem());
  return choice.status == 0 ? "the built-in loader, runtime " + choice.clientDll
                            : "the built-in loader, runtime search " + hex32(choice.status);
}

std::string temporaryProfileFolder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(folder)), folder);
  return narrow(std::wstring_view(folder, length)) + "LarkonHelper-real-runtime-check";
}

CheckResult boundsCheck(HWND window, webview2::ICoreWebView2Controller& controller) {
  RECT client{};
  GetClientRect(window, &client);
  RECT bounds{};
  const HRESULT status = controller.get_Bounds(&bounds);
  const bool agree = SUCCEEDED(status) && EqualRect(&client, &bounds);
  return {"the pane's bounds equal the window's client area after setClientSize", agree,
          "client area " + rectText(client) + ", pane bounds " +
              (SUCCEEDED(status) ? rectText(bounds) : "unreadable: " + statusText(status))};
}

std::vector<CheckResult> settingsChecks(webview2::ICoreWebView2& webView) {
  ComPtr<webview2::ICoreWebView2Settings> settings;
  const HRESULT status = webView.get_Settings(&settings);
  const auto readBack = [&](const char* name, auto get) {
    BOOL enabled = TRUE;
    const HRESULT read = settings ? get(*settings.Get(), &enabled) : status;
    return CheckResult{std::string(name) + " off when read back", SUCCEEDED(read) && !enabled,
                       SUCCEEDED(read) ? (enabled ? "enabled" : "disabled") : "unreadable: " + statusText(read)};
  };
  return {readBack("context menu",
                   [](webview2::ICoreWebView2Settings& read, BOOL* enabled) {
                     return read.get_AreDefaultContextMenusEnabled(enabled);
                   }),
          readBack("developer tools", [](webview2::ICoreWebView2Settings& read, BOOL* enabled) {
            return read.get_AreDevToolsEnabled(enabled);
          })};
}

int secondsFromArguments(int argc, char** argv) {
  for (int index = 1; index + 1 < argc; ++index) {
    if (std::string_view(argv[index]) == "--seconds") {
      const int seconds = std::atoi(argv[index + 1]);
      if (seconds > 0) return seconds;
    }
  }
  return defaultSeconds;
}

int runCheck(int seconds) {
  startComApartment();
  const std::string loader = loaderText();
  const Watchdog watchdog(seconds);

  Arrivals arrivals;
  NavigationCompletedHandler navigationCompleted([&arrivals](bool succeeded) {
    if (arrivals.navigationSucceeded) return;  // the first navigation only
    arrivals.navigationSucceeded = succeeded;
    say("TIME first navigation completed: " + sinceStart());
    arrivals.closeWhenComplete();
  });
  BrowserPane* pane = nullptr;
  // The program's own pane; the page's report is taken out, every other message goes on to the
  // program's remote-call handling.
  const auto makePane = [&](std::string profileFolder, PageMessageHandler programHandler) {
    auto handler = [&arrivals, programHandler = std::move(programHandler)](std::string_view text) {
      if (const std::optional<std::string_view> json = pageReportJson(text)) {
        if (!arrivals.report) arrivals.report = std::string(*json);
        arrivals.closeWhenComplete();
        return;
      }
      programHandler(text);
    };
    auto made = std::make_unique<BrowserPane>(std::move(profileFolder), std::move(handler), startUrl);
    pane = made.get();
    return std::unique_ptr<Pane>(std::move(made));
  };

  const SessionOptions options = sessionOptions(temporaryProfileFolder());
  MainWindow::Opened opened = MainWindow::open(options, makePane);
  if (!opened.window) {
    if (opened.closedWhileOpening) {
      say("FAIL the window was closed before the pane was ready");
      return failedStatus;
    }
    const std::string reason = "no WebView2 runtime: the pane could not be attached, where the program shows "
                               "its runtime-missing prompt (" + loader + ")";
    if (environmentVariable("LARKON_REAL_RUNTIME_REQUIRED") == "1") {
      say("FAIL " + reason);
      return failedStatus;
    }
    say("SKIP " + reason);
    return skippedStatus;
  }
  say("TIME controller ready: " + sinceStart());
  say("INFO runtime found through " + loader);
  phase = Phase::report;
  MainWindow& window = *opened.window;
  arrivals.window = &window;

  std::vector<CheckResult> results;
  window.setClientSize(static_cast<int>(options.width), static_cast<int>(options.height));
  results.push_back(boundsCheck(window.handle(), *pane->controller()));
  for (CheckResult& result : settingsChecks(*pane->webView())) results.push_back(std::move(result));
  for (const CheckResult& result : results) say(checkLine(result));

  EventRegistrationToken token{};
  const HRESULT added = pane->webView()->add_NavigationCompleted(&navigationCompleted, &token);
  const HRESULT navigated = pane->webView()->NavigateToString(wide(checkPage).c_str());
  if (FAILED(added) || FAILED(navigated)) {
    say("FAIL the page could not be opened: add_NavigationCompleted " + statusText(added) + ", NavigateToString " +
        statusText(navigated));
    return failedStatus;
  }
  window.runMessageLoop();

  std::vector<CheckResult> pageResults;
  if (arrivals.report) {
    appendPageReport(pageResults, *arrivals.report);
  } else {
    pageResults.push_back({"the page reported", false, "the window closed before the page reported"});
  }
  pageResults.push_back({"the page's navigation completed successfully", arrivals.navigationSucceeded.value_or(false),
                         !arrivals.navigationSucceeded ? "no NavigationCompleted event"
                         : *arrivals.navigationSucceeded ? "IsSuccess true" : "IsSuccess false"});
  for (const CheckResult& result : pageResults) say(checkLine(result));
  results.insert(results.end(), pageResults.begin(), pageResults.end());
  return exitStatus(results);
}

}  // namespace
}  // namespace larkon::real_runtime

int main(int argc, char** argv) {
  // Lines end in a bare line feed, like the program's log lines between them.
  _setmode(_fileno(stderr), _O_BINARY);
  return larkon::real_runtime::runCheck(larkon::real_runtime::secondsFromArguments(argc, argv));
}
