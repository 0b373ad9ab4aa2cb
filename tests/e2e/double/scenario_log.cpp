/*
 * Turns scenario text into a Scenario, quotes UTF-16 text for JSON, and appends lines to a call
 * log. parseScenario feeds lines one by one to a ScenarioBuilder, which either sets a field or
 * appends what parseEvent made of the line, so events keep the order of the text. Parsing helpers
 * signal failure by an empty optional or false, and the first bad line ends the parse without a
 * scenario. CallLog guards its file handle and current event name with one mutex, except in
 * writeWithoutLock; lines go nowhere until open has succeeded.
 */
#include "double/scenario_log.h"

#include <charconv>
#include <limits>
#include <set>

#include "base/wide.h"

namespace webview2_double {
namespace {

// A repeat stores that many full copies of its event, so this bounds how far one line can grow the
// list. The error text in addRepeated spells the number out again.
constexpr uint32_t kMaxRepeat = 10'000'000;

// The result is a view into the caller's text, which must outlive it. Text of only blanks and tabs
// gives an empty view.
std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Splits "word rest": rest is what follows the first blank, untouched.
std::pair<std::string_view, std::string_view> firstWord(std::string_view text) {
  // Only a space splits; a tab stays in the word. With "message  hi" the rest is " hi": the second
  // space survives as part of the text.
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return {text, {}};
  return {text.substr(0, blank), text.substr(blank + 1)};
}

// Accepts a number only if it fills the whole text and fits 32 bits. Signs and surrounding blanks
// are refused, so callers trim first.
std::optional<uint32_t> parseUnsigned(std::string_view text) {
  uint32_t value = 0;
  int base = 10;
  // from_chars takes no 0x prefix, so it is cut off here. A bare "0x" is too short for this
  // branch, is read as decimal, stops at the x and fails below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The end check refuses trailing text: "12ab" parses as 12 but stops at the a.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// 0x80070005, 2147942405 or -2147024891.
std::optional<HRESULT> parseStatus(std::string_view text) {
  if (!text.empty() && text[0] == '-') {
    // Read in 64 bits so that a value below the 32-bit minimum is still representable and can be
    // refused. No upper check is needed, because text starting with a minus is never above zero.
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() ||
        value < std::numeric_limits<int32_t>::min()) {
      return std::nullopt;
    }
    return static_cast<HRESULT>(value);
  }
  const std::optional<uint32_t> value = parseUnsigned(text);
  if (!value) return std::nullopt;
  // Values from 0x80000000 up become negative: 2147942405 turns into -2147024891, the same bits as
  // 0x80070005.
  return static_cast<HRESULT>(*value);
}

std::optional<int> hexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return std::nullopt;
}

// \n \r \t \\ and \uXXXX (one UTF-16 code unit, so lone surrogates can be written).
std::optional<std::wstring> unescaped(std::string_view utf8, std::string& error) {
  const std::optional<std::wstring> text = wideFromUtf8(utf8);
  if (!text) {
    error = "not UTF-8";
    return std::nullopt;
  }
  std::wstring result;
  for (size_t i = 0; i < text->size(); ++i) {
    const wchar_t c = (*text)[i];
    if (c != L'\\') {
      result += c;
      continue;
    }
    if (i + 1 >= text->size()) {
      error = "a backslash ends the text";
      return std::nullopt;
    }
    // Moves i onto the character after the backslash, so the loop's own step then passes the whole
    // escape.
    const wchar_t code = (*text)[++i];
    if (code == L'n') {
      result += L'\n';
    } else if (code == L'r') {
      result += L'\r';
    } else if (code == L't') {
      result += L'\t';
    } else if (code == L'\\') {
      result += L'\\';
    } else if (code == L'u') {
      unsigned value = 0;
      for (int digit = 0; digit < 4; ++digit) {
        const std::optional<int> d =
            i + 1 < text->size() ? hexDigit((*text)[i + 1]) : std::optional<int>();
        if (!d) {
          error = "\\u needs four hex digits";
          return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(*d);
        ++i;
      }
      result += static_cast<wchar_t>(value);
    } else {
      error = "unknown escape \\" + larkon::narrow(std::wstring(1, code));
      return std::nullopt;
    }
  }
  return result;
}

// An event directive (message, message-nonstring, permission, close, navigation-completed), or
// nullopt with error set.
std::optional<ScenarioEvent> parseEvent(std::string_view directive, std::string_view rest,
                                        std::string& error) {
  ScenarioEvent event;
  if (directive == "message") {
    event.kind = EventKind::message;
    // rest is not trimmed here, unlike in most other directives: blanks at either end belong to
    // the message. An empty message is allowed.
    std::optional<std::wstring> text = unescaped(rest, error);
    if (!text) return std::nullopt;
    event.text = std::move(*text);
    return event;
  }
  if (directive == "message-nonstring") {
    event.kind = EventKind::nonStringMessage;
    std::optional<std::wstring> json = unescaped(trimmed(rest), error);
    if (!json) return std::nullopt;
    // With no argument the event still carries valid JSON, an empty object.
    event.text = json->empty() ? L"{}" : std::move(*json);
    return event;
  }
  if (directive == "permission") {
    const auto [kindText, uriText] = firstWord(rest);
    const std::optional<uint32_t> kind = parseUnsigned(kindText);
    // The event stores the kind as a signed 32-bit number, so larger values are refused before the
    // cast could make them negative.
    if (!kind || *kind > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
      error = "permission needs a kind number and a URI";
      return std::nullopt;
    }
    std::optional<std::wstring> uri = unescaped(uriText, error);
    if (!uri) return std::nullopt;
    event.kind = EventKind::permission;
    event.permissionKind = static_cast<int32_t>(*kind);
    event.text = std::move(*uri);
    return event;
  }
  if (directive == "navigation-completed") {
    std::optional<std::wstring> source = unescaped(trimmed(rest), error);
    if (!source) return std::nullopt;
    event.kind = EventKind::navigationCompleted;
    event.text = std::move(*source);
    return event;
  }
  if (directive == "process-failed") {
    // "1 2 0x80000003" gives kind 1, reason 2 and exit code -2147483645. parseStatus is used for
    // all three, so negative and hexadecimal forms both work.
    const auto [kindText, details] = firstWord(trimmed(rest));
    const auto [reasonText, exitCodeText] = firstWord(trimmed(details));
    const std::optional<HRESULT> kind = parseStatus(kindText);
    const std::optional<HRESULT> reason = parseStatus(reasonText);
    const std::optional<HRESULT> exitCode = parseStatus(trimmed(exitCodeText));
    // With the kind alone, details is empty and the failed parses of reason and exit code do not
    // matter. Once anything follows the kind, both must be there: "1 2" is an error.
    if (!kind || (!details.empty() && (!reason || !exitCode))) {
      error = "process-failed needs a kind, and then a reason and an exit code or nothing";
      return std::nullopt;
    }
    event.kind = EventKind::processFailed;
    event.permissionKind = *kind;
    if (!details.empty()) event.reasonAndExitCode = std::pair{*reason, *exitCode};
    return event;
  }
  if (directive == "new-browser-version") {
    std::optional<std::wstring> version = unescaped(trimmed(rest), error);
    if (!version) return std::nullopt;
    if (version->empty()) {
      error = "new-browser-version needs a version";
      return std::nullopt;
    }
    event.kind = EventKind::newBrowserVersion;
    event.text = std::move(*version);
    return event;
  }
  if (directive == "pause") {
    const std::optional<uint32_t> milliseconds = parseUnsigned(trimmed(rest));
    // Zero is accepted, and the upper limit is one minute.
    if (!milliseconds || *milliseconds > 60'000) {
      error = "pause needs milliseconds, at most 60000";
      return std::nullopt;
    }
    event.kind = EventKind::pause;
    event.milliseconds = *milliseconds;
    return event;
  }
  // These two carry no data, so they share one check that nothing but blanks follows the name.
  for (const auto& [name, kind] : {std::pair{std::string_view("close"), EventKind::close},
                                    std::pair{std::string_view("wait-for-navigate"), EventKind::waitForNavigate}}) {
    if (directive != name) continue;
    if (!trimmed(rest).empty()) {
      error = std::string(name) + " takes no argument";
      return std::nullopt;
    }
    event.kind = kind;
    return event;
  }
  // Only event names are known here, so "repeat" or "and" nested inside another directive also
  // ends up as unknown.
  error = "unknown directive '" + std::string(directive) + "'";
  return std::nullopt;
}

// Applies directive lines to one scenario, remembering which once-only directives it has seen.
class ScenarioBuilder {
 public:
  // False with error set when the line is not valid.
  bool apply(std::string_view line, std::string& error) {
    // Settings use the trimmed argument. Events get rest as it stands, because blanks in a message
    // count.
    const auto [directive, rest] = firstWord(line);
    const std::string_view argument = trimmed(rest);
    if (directive == "entry-status")
      return setStatus(directive, argument, scenario.entryStatus, error);
    if (directive == "environment-status") {
      return setStatus(directive, argument, scenario.environmentStatus, error);
    }
    if (directive == "controller-status") {
      return setStatus(directive, argument, scenario.controllerStatus, error);
    }
    if (directive == "controller-call-status") {
      // The field is optional, so the value goes through a local. It stays empty unless the
      // directive is given, which keeps an explicit S_OK distinct from no directive at all.
      HRESULT status = S_OK;
      if (!setStatus(directive, argument, status, error)) return false;
      scenario.controllerCallStatus = status;
      return true;
    }
    if (directive == "withhold-controller") return setFlag(directive, argument, scenario.withholdController, error);
    if (directive == "close-before-environment") {
      return setFlag(directive, argument, scenario.closeBeforeEnvironment, error);
    }
    if (directive == "close-before-controller") {
      return setFlag(directive, argument, scenario.closeBeforeController, error);
    }
    if (directive == "references-at-exit") return setFlag(directive, argument, scenario.referencesAtExit, error);
    if (directive == "last-error") return setLastError(argument, error);
    if (directive == "events-after") return setEventsStart(argument, error);
    if (directive == "repeat") return addRepeated(rest, error);
    if (directive == "entry-status-at") return setStatusAt(directive, argument, scenario.entryStatusAt, error);
    if (directive == "environment-status-at") {
      return setStatusAt(directive, argument, scenario.environmentStatusAt, error);
    }
    if (directive == "controller-status-at") {
      return setStatusAt(directive, argument, scenario.controllerStatusAt, error);
    }
    if (directive == "withhold-environment-at") {
      const std::optional<uint32_t> start = parseUnsigned(argument);
      // The tests run left to right, so only a valid start number reaches insert, whose second is
      // false for a number already there.
      if (!start || *start == 0 || !scenario.withholdEnvironmentAt.insert(*start).second) {
        error = "withhold-environment-at needs a start number from 1, once each";
        return false;
      }
      return true;
    }
    // A line that matched no setting must be an event, either bare or behind "and". After "close",
    // the line "and message hi" adds a message event with withPrevious set.
    bool withPrevious = false;
    std::pair<std::string_view, std::string_view> eventLine{directive, rest};
    if (directive == "and") {
      if (scenario.events.empty()) {
        error = "and needs an event before it";
        return false;
      }
      withPrevious = true;
      eventLine = firstWord(rest);
    }
    std::optional<ScenarioEvent> event = parseEvent(eventLine.first, eventLine.second, error);
    if (!event) return false;
    event->withPrevious = withPrevious;
    scenario.events.push_back(std::move(*event));
    return true;
  }

  // parseScenario moves this out after the last line, so the builder is good for one parse only.
  Scenario scenario;

 private:
  // Records the key on its first use and fails on the second. Directives that may recur with
  // different start numbers skip this and rely on their map or set to find duplicates.
  bool firstTime(std::string_view directive, std::string& error) {
    if (!seen_.insert(std::string(directive)).second) {
      error = std::string(directive) + " is given twice";
      return false;
    }
    return true;
  }

  bool setStatus(std::string_view directive, std::string_view argument, HRESULT& target,
                 std::string& error) {
    const std::optional<HRESULT> status = parseStatus(argument);
    if (!status) {
      error = std::string(directive) + " needs an HRESULT (0x..., or decimal)";
      return false;
    }
    // Checked before the assignment, so a second directive cannot overwrite the first one's value.
    if (!firstTime(directive, error)) return false;
    target = *status;
    return true;
  }

  // "<start> <HRESULT>", once per start.
  bool setStatusAt(std::string_view directive, std::string_view argument, StatusPerStart& target,
                   std::string& error) {
    const auto [startText, statusText] = firstWord(argument);
    const std::optional<uint32_t> start = parseUnsigned(startText);
    const std::optional<HRESULT> status = parseStatus(trimmed(statusText));
    // emplace comes last, so nothing is stored unless both numbers are valid, and it leaves an
    // existing entry unchanged. "2 0x80070005" stores that status under start 2.
    if (!start || *start == 0 || !status || !target.emplace(*start, *status).second) {
      error = std::string(directive) + " needs a start number from 1 and an HRESULT, once per start";
      return false;
    }
    return true;
  }

  // Naming the directive is what turns the flag on; no line can turn it off again.
  bool setFlag(std::string_view directive, std::string_view argument, bool& target, std::string& error) {
    if (!argument.empty()) {
      error = std::string(directive) + " takes no argument";
      return false;
    }
    if (!firstTime(directive, error)) return false;
    target = true;
    return true;
  }

  bool setLastError(std::string_view argument, std::string& error) {
    const auto [method, valueText] = firstWord(argument);
    const std::optional<uint32_t> value = parseUnsigned(trimmed(valueText));
    // Picks the field to fill by method name; null marks a name that is not supported.
    std::optional<DWORD>* target =
        method == "get_Settings"                        ? &scenario.getSettingsLastError
        : method == "put_AreDefaultContextMenusEnabled" ? &scenario.contextMenusLastError
        : method == "put_AreDevToolsEnabled"            ? &scenario.devToolsLastError
                                                        : nullptr;
    if (!target || !value) {
      error =
          "last-error needs get_Settings, put_AreDefaultContextMenusEnabled or "
          "put_AreDevToolsEnabled and a number";
      return false;
    }
    // The method is part of the key, so each of the three can have its own last-error line, but
    // only one.
    if (!firstTime("last-error " + std::string(method), error)) return false;
    *target = *value;
    return true;
  }

  bool setEventsStart(std::string_view argument, std::string& error) {
    if (argument == "Navigate") {
      scenario.eventsStart = EventsStart::afterNavigate;
    } else if (argument == "CreateCoreWebView2Controller") {
      scenario.eventsStart = EventsStart::afterCreateController;
    } else {
      error = "events-after needs Navigate or CreateCoreWebView2Controller";
      return false;
    }
    // The field is already set at this point. If this is a second events-after, the false result
    // makes parseScenario drop the whole scenario, so the overwritten value is never seen.
    return firstTime("events-after", error);
  }

  bool addRepeated(std::string_view rest, std::string& error) {
    const auto [countText, eventLine] = firstWord(rest);
    const std::optional<uint32_t> count = parseUnsigned(countText);
    // The limit holds for one line; several repeat lines add up.
    if (!count || *count == 0 || *count > kMaxRepeat) {
      error = "repeat needs a count from 1 to 10000000 and an event";
      return false;
    }
    const auto [eventDirective, eventRest] = firstWord(eventLine);
    std::optional<ScenarioEvent> event = parseEvent(eventDirective, eventRest, error);
    if (!event) return false;
    // "3 message hi" appends three equal events. Their withPrevious stays false, and an "and" line
    // after them joins the last copy.
    scenario.events.insert(scenario.events.end(), *count, *event);
    return true;
  }

  std::set<std::string> seen_;
};

}  // namespace

// An entry wins even when it is S_OK. With {2: S_OK} and a failing forAll, start 2 succeeds and
// start 1 fails.
HRESULT statusFor(const StatusPerStart& perStart, HRESULT forAll, uint32_t start) {
  const auto found = perStart.find(start);
  return found == perStart.end() ? forAll : found->second;
}

ParsedScenario parseScenario(std::string_view utf8Text) {
  // A UTF-8 byte order mark would otherwise stick to the first directive and make it unknown.
  if (utf8Text.substr(0, 3) == "\xEF\xBB\xBF") utf8Text.remove_prefix(3);
  ScenarioBuilder builder;
  size_t lineNumber = 0;
  while (!utf8Text.empty()) {
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // line in the file.
    ++lineNumber;
    const size_t end = utf8Text.find('\n');
    std::string_view line = utf8Text.substr(0, end);
    // Removes the line and its newline. A last line without a newline takes all that is left,
    // which ends the loop.
    utf8Text.remove_prefix(end == std::string_view::npos ? utf8Text.size() : end + 1);
    // For files with CRLF line ends: a message is not trimmed, so the carriage return would become
    // part of its text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t first = line.find_first_not_of(" \t");
    // A # starts a comment only as the first non-blank character; later in a line it is ordinary
    // text.
    if (first == std::string_view::npos || line[first] == '#') continue;
    std::string error;
    if (!builder.apply(line.substr(first), error)) {
      return {std::nullopt, "line " + std::to_string(lineNumber) + ": " + error};
    }
  }
  return {std::move(builder.scenario), {}};
}

ParsedScenario loadScenarioFile(const std::wstring& path) {
  const larkon::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A file that cannot be opened is not an error: the result is a default Scenario with no events
  // and S_OK statuses.
  if (!file.valid()) return {Scenario{}, {}};
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  // At the end of the file ReadFile succeeds with zero bytes, hence the second condition.
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  return parseScenario(bytes);
}

std::optional<std::wstring> wideFromUtf8(std::string_view utf8) {
  // MultiByteToWideChar fails on a length of zero, which would make empty text look ill-formed.
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  const int size = static_cast<int>(utf8.size());
  // The first call only measures and, through MB_ERR_INVALID_CHARS, refuses bad bytes instead of
  // replacing them. The explicit size means no terminating null is counted, so the string has
  // exactly the converted length.
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring text(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, text.data(), length);
  return text;
}

namespace {

// Expects a code point, not a surrogate; forEachCodePoint sends unpaired surrogates elsewhere.
void appendUtf8(std::string& out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

void appendCodeUnitEscape(std::string& out, uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// Walks UTF-16 text; each code point goes to onCodePoint, each unpaired surrogate to onLone.
template <typename CodePoint, typename Lone>
void forEachCodePoint(std::wstring_view text, CodePoint onCodePoint, Lone onLone) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half of the pair gives ten bits. D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      onCodePoint(0x10000 + ((unit - 0xD800) << 10) +
                  (static_cast<uint32_t>(text[i + 1]) - 0xDC00));
      // The low half is used up; without this step it would be reported again as unpaired.
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      onLone(unit);
    } else {
      onCodePoint(unit);
    }
  }
}

}  // namespace

std::string jsonQuoted(std::wstring_view text) {
  std::string out = "\"";
  forEachCodePoint(
      text,
      [&](uint32_t codePoint) {
        if (codePoint == '"') {
          out += "\\\"";
        } else if (codePoint == '\\') {
          out += "\\\\";
        } else if (codePoint == '\n') {
          out += "\\n";
        } else if (codePoint == '\r') {
          out += "\\r";
        } else if (codePoint == '\t') {
          out += "\\t";
        } else if (codePoint < 0x20 || codePoint == 0x7F) {
          appendCodeUnitEscape(out, codePoint);
        } else {
          appendUtf8(out, codePoint);
        }
      },
      [&](uint32_t unit) { appendCodeUnitEscape(out, unit); });
  out += '"';
  return out;
}

// The bare null has no quotes, which keeps a null pointer apart from an empty string, written as
// "".
std::string jsonQuotedOrNull(const wchar_t* text) { return text ? jsonQuoted(text) : "null"; }

void CallLog::open(const std::wstring& path) {
  const std::lock_guard lock(mutex_);
  // The first file opened stays for the life of the log; later calls do nothing. After a failed
  // open another call can try again.
  if (file_.valid() || path.empty()) return;
  // Append access without general write access puts each write at the current end of the file,
  // even when another handle has extended it. Existing content is kept.
  file_.reset(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool CallLog::active() {
  const std::lock_guard lock(mutex_);
  return file_.valid();
}

void CallLog::write(std::string_view line) {
  // Held across the whole append, so lines from different threads do not mix and the event name
  // cannot change midway.
  const std::lock_guard lock(mutex_);
  append(line);
}

// Reads the handle and the event name unguarded, so no other thread may be using the log at the
// same time.
void CallLog::writeWithoutLock(std::string_view line) { append(line); }

// The name stays on later lines until it is replaced; an empty one ends the suffix. Names do not
// nest: a new one overwrites the old.
void CallLog::setDuring(std::string_view eventName) {
  const std::lock_guard lock(mutex_);
  during_ = eventName;
}

// Takes no lock, since std::mutex must not be locked twice by one thread and write already holds
// it.
void CallLog::append(std::string_view line) {
  if (!file_.valid()) return;
  // Suffix and newline are joined to the line first, so that one write carries them all.
  std::string whole(line);
  if (!during_.empty()) whole += " during=" + during_;
  whole += '\n';
  DWORD written = 0;
  // One WriteFile per line: no buffer in this process that an abrupt exit could lose.
  WriteFile(file_.get(), whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
}

}  // namespace webview2_double
