#pragma once
// The test-double WebView2 runtime's scenario (what it reports and which events it raises) and its
// call log. Plain Win32 only: nothing here comes from the program, so that the double stays an
// independent oracle.
#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/win/unique_handle.h"

namespace webview2_double {

enum class EventKind {
  message,
  nonStringMessage,
  permission,
  close,
  navigationCompleted,
  processFailed,
  newBrowserVersion,
  pause,
  waitForNavigate,
};

struct ScenarioEvent {
  EventKind kind = EventKind::close;
  // message: the string; nonStringMessage: its JSON text; permission: the URI; navigationCompleted:
  // the source it reports from then on (empty: the last navigation's); newBrowserVersion: the
  // version.
  std::wstring text;
  int32_t permissionKind = 0;  // permission: the kind; processFailed: the failure kind
  // processFailed: with the second argument interface and its reason and exit code, or without.
  std::optional<std::pair<int32_t, int32_t>> reasonAndExitCode;
  uint32_t milliseconds = 0;  // pause
  bool withPrevious = false;  // raised in the same posted message as the event before it
};

// A status for the n-th browser start (entry call n, counting from 1), over the one for all.
using StatusPerStart = std::map<uint32_t, HRESULT>;

// afterNavigate: after the first Navigate or NavigateToString.
enum class EventsStart { afterNavigate, afterCreateController };

struct Scenario {
  HRESULT entryStatus = S_OK;
  HRESULT environmentStatus = S_OK;
  HRESULT controllerStatus = S_OK;
  StatusPerStart entryStatusAt;
  StatusPerStart environmentStatusAt;
  StatusPerStart controllerStatusAt;
  std::set<uint32_t> withholdEnvironmentAt;  // those starts' environments are never completed
  bool withholdController = false;
  std::optional<HRESULT> controllerCallStatus;  // CreateCoreWebView2Controller fails at once
  bool closeBeforeEnvironment = false;          // the caller's window is closed first
  bool closeBeforeController = false;           // the parent window is closed before the completion
  bool referencesAtExit = false;                // report the references the caller still holds
  std::optional<DWORD> getSettingsLastError;
  std::optional<DWORD> contextMenusLastError;
  std::optional<DWORD> devToolsLastError;
  EventsStart eventsStart = EventsStart::afterNavigate;
  std::vector<ScenarioEvent> events;
};

// The status for start `start`: its own, else the one for all.
HRESULT statusFor(const StatusPerStart& perStart, HRESULT forAll, uint32_t start);

struct ParsedScenario {
  std::optional<Scenario> scenario;
  std::string error;  // "line <n>: <what>" when scenario is empty
};

// Parses the UTF-8 scenario text (one directive per line, '#' comments).
ParsedScenario parseScenario(std::string_view utf8Text);

// Reads and parses the file; a missing file gives the default scenario.
ParsedScenario loadScenarioFile(const std::wstring& path);

// "..." with \" \\ \n \r \t, \u00XX for other control characters and \uXXXX for unpaired
// surrogates; everything else as UTF-8.
std::string jsonQuoted(std::wstring_view text);
// jsonQuoted, or null for a null pointer.
std::string jsonQuotedOrNull(const wchar_t* text);

// Strict conversion (nullopt for ill-formed input).
std::optional<std::wstring> wideFromUtf8(std::string_view utf8);

// The call log: a UTF-8 file, appended one whole line per write, so that nothing is lost when the
// program ends abruptly. Lines written while an event is dispatched get " during=<EventName>".
class CallLog {
 public:
  CallLog() = default;
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  // An empty path: no log.
  void open(const std::wstring& path);
  // Whether lines go anywhere: what only the log shows need not be found out otherwise.
  bool active();
  void write(std::string_view line);
  // For the process-exit path, where a thread killed while holding the lock cannot release it.
  void writeWithoutLock(std::string_view line);
  void setDuring(std::string_view eventName);

 private:
  void append(std::string_view line);

  std::mutex mutex_;
  larkon::UniqueHandle file_;
  std::string during_;
};

}  // namespace webview2_double
