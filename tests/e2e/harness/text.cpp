#include <algorithm>
#include <cstdio>
#include <regex>

#include "double/scenario_log.h"
#include "harness/e2e_harness.h"

namespace e2e {

fs::path pathFromUtf8(std::string_view utf8) { return fs::path(wide(utf8)); }

std::string utf8Path(const fs::path& path) { return narrow(path.native()); }

std::string quoted(std::string_view utf8) { return webview2_double::jsonQuoted(wide(utf8)); }

std::string quotedPath(const fs::path& path) { return webview2_double::jsonQuoted(path.native()); }

// Gives lower-case hexadecimal digits without leading zeros, the form that the parentWindow
// pattern in normalisedLog matches. The buffer holds "0x", up to 16 digits and the terminator.
std::string windowText(HWND window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  return text;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a further newline end is npos, so the rest becomes the last line and the loop ends.
    // "a\r\n\nb" gives "a", "" and "b"; a final newline adds no empty line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

std::optional<std::string> logLineMessage(std::string_view line) {
  static const std::regex form(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(line.begin(), line.end(), match, form)) return std::nullopt;
  return match[1].str();
}

std::optional<std::vector<std::string>> logMessages(std::string_view standardError) {
  std::vector<std::string> messages;
  for (const std::string& line : splitLines(standardError)) {
    std::optional<std::string> message = logLineMessage(line);
    // One line without a timestamp rejects the whole text, so stray output cannot pass unnoticed.
    // Empty text gives an empty list, not nullopt.
    if (!message) return std::nullopt;
    messages.push_back(std::move(*message));
  }
  return messages;
}

std::vector<std::string> normalisedLog(std::vector<std::string> lines) {
  static const std::regex window("parentWindow=0x[0-9a-f]+");
  // Both sizes must start with a digit from 1 to 9. "right=784 bottom=561" becomes the
  // placeholder, while "right=0" stays as it is and then differs from the expected line.
  static const std::regex bounds("put_Bounds left=0 top=0 right=[1-9][0-9]* bottom=[1-9][0-9]*");
  static const std::regex purgeFiles(" purge=files:[0-9]+$");
  for (std::string& line : lines) {
    line = std::regex_replace(line, window, "parentWindow=<window>");
    line = std::regex_replace(line, bounds, "put_Bounds left=0 top=0 right=<width> bottom=<height>");
    line = std::regex_replace(line, purgeFiles, " purge=files:<n>");
  }
  return lines;
}

std::string entryLogLine(const fs::path& profile, std::string_view caches, std::string_view purge) {
  return "entry browserExecutableFolder=null userDataFolder=" + quotedPath(profile) +
         " userDataFolderExists=true environmentOptions=non-null handler=ok "
         "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=\"--disable-quic\" caches=" +
         std::string(caches) + " purge=" + std::string(purge);
}

const std::string optionsLogLine =
    "options verdict=ok AdditionalBrowserArguments=\"--disable-quic\" Language=null "
    "TargetCompatibleBrowserVersion=\"95.0.1020.30\" AllowSingleSignOnUsingOSPrimaryAccount=0";

testing::AssertionResult inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  auto from = lines.begin();
  for (const std::string& line : expected) {
    from = std::find(from, lines.end(), line);
    if (from == lines.end()) {
      std::string all;
      for (const std::string& l : lines) all += "\n  " + l;
      return testing::AssertionFailure() << "missing or out of order: " << line << "\nlog:" << all;
    }
    ++from;
  }
  return testing::AssertionSuccess();
}

std::ptrdiff_t countOf(const std::vector<std::string>& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

std::ptrdiff_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
  const auto found = std::find(lines.begin(), lines.end(), line);
  return found == lines.end() ? -1 : found - lines.begin();
}

std::vector<std::string> startUpLogLines(const fs::path& profile, std::string_view caches,
                                         std::string_view purge) {
  return {
      // The profile folder, the browser flag and the purged caches are in place when the runtime
      // starts, and the options carry the flag too.
      entryLogLine(profile, caches, purge),
      optionsLogLine,
      "completion Environment status=00000000",
      "Environment.add_NewBrowserVersionAvailable handler=ok",
      "Environment.CreateCoreWebView2Controller parentWindow=<window> handler=ok",
      "completion Controller status=00000000",
      "Controller.get_CoreWebView2",
      "WebView.add_WebMessageReceived handler=ok",
      "WebView.add_PermissionRequested handler=ok",
      "WebView.add_WebResourceRequested handler=ok",
      "WebView.add_NavigationCompleted handler=ok",
      "WebView.add_ProcessFailed handler=ok",
      "Controller.add_AcceleratorKeyPressed handler=ok",
      // The focus asked for when the window was shown, before the controller existed.
      "Controller.MoveFocus reason=0",
      "WebView.AddScriptToExecuteOnDocumentCreated javaScript=" +
          quoted("window.external={invoke:s=>window.chrome.webview.postMessage(s)}") + " handler=null",
      "WebView.get_Settings",
      "Settings.put_AreDefaultContextMenusEnabled value=0",
      "Settings.put_AreDevToolsEnabled value=0",
      "Controller.put_Bounds left=0 top=0 right=<width> bottom=<height>",
      "WebView.Navigate uri=\"https://panel.larkon.example/\"",
  };
}

}  // namespace e2e
