#include <cstdio>
#include <regex>

#include "base/wide.h"
#include "double/scenario_log.h"
#include "harness/e2e_harness.h"

namespace e2e {

std::wstring wideText(std::string_view utf8) { return larkon::wide(utf8); }

std::string utf8Text(std::wstring_view text) { return larkon::narrow(text); }

fs::path pathFromUtf8(std::string_view utf8) { return fs::path(wideText(utf8)); }

std::string utf8Path(const fs::path& path) { return utf8Text(path.native()); }

std::string quoted(std::string_view utf8) { return webview2_double::jsonQuoted(wideText(utf8)); }

std::string quotedPath(const fs::path& path) { return webview2_double::jsonQuoted(path.native()); }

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
    if (!message) return std::nullopt;
    messages.push_back(std::move(*message));
  }
  return messages;
}

}  // namespace e2e
