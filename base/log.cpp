#include "base/log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "base/log_escaped_ranges.h"
#include "base/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace larkon {

namespace {

void appendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// log.h states the rule with this version: a table written from another one changes the statement.
static_assert(logEscapedUnicodeVersion == "15.0.0");

bool isEscapedCharacter(char32_t code) {
  // upper_bound finds the first range starting after code, so only the range before it can hold
  // code; this needs the table sorted and free of overlaps. U+0620 lands on {0x06DD, 0x06DD}, and
  // the previous range ends at 0x061C, so it is not escaped.
  const auto after = std::upper_bound(
      std::begin(logEscapedRanges), std::end(logEscapedRanges), code,
      [](char32_t value, const CodePointRange& range) { return value < range.first; });
  return after != std::begin(logEscapedRanges) && code <= std::prev(after)->last;
}

// The action of the BeforeFatalExit that lives; empty when none does.
std::function<void()>& actionBeforeFatalExit() {
  static std::function<void()> action;
  return action;
}

std::tm currentLocalTime() {
  std::tm local{};
#ifdef _WIN32
  // The machine's clock as Windows shows it. The C runtime's localtime would follow a TZ variable
  // inherited from a Unix-like shell instead, and misread its POSIX forms.
  SYSTEMTIME now{};
  GetLocalTime(&now);
  local.tm_year = now.wYear - 1900;
  local.tm_mon = now.wMonth - 1;
  local.tm_mday = now.wDay;
  local.tm_hour = now.wHour;
  local.tm_min = now.wMinute;
  local.tm_sec = now.wSecond;
#else
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &local);
#endif
  return local;
}

}  // namespace

std::string logLine(const std::tm& localTime, std::string_view message) {
  std::string line;
  // The timestamp with its trailing space takes 20 characters.
  line.reserve(20 + message.size());
  const int year = localTime.tm_year + 1900;
  appendTwoDigits(line, year / 100);
  appendTwoDigits(line, year % 100);
  line += '/';
  appendTwoDigits(line, localTime.tm_mon + 1);
  line += '/';
  appendTwoDigits(line, localTime.tm_mday);
  line += ' ';
  appendTwoDigits(line, localTime.tm_hour);
  line += ':';
  appendTwoDigits(line, localTime.tm_min);
  line += ':';
  appendTwoDigits(line, localTime.tm_sec);
  line += ' ';
  appendEscaped(line, message);
  line += '\n';
  return line;
}

void writeLog(std::string_view message) {
  const std::string line = logLine(currentLocalTime(), message);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void fatal(std::string_view message) {
  writeLog(message);
  if (std::function<void()> action = std::exchange(actionBeforeFatalExit(), {})) action();
  std::_Exit(1);
}

BeforeFatalExit::BeforeFatalExit(std::function<void()> action) {
  actionBeforeFatalExit() = std::move(action);
}

BeforeFatalExit::~BeforeFatalExit() { actionBeforeFatalExit() = {}; }

void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  const auto appendByteEscapes = [&](std::string_view bytes) {
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xf];
    }
  };
  while (!text.empty()) {
    const std::optional<Utf8Character> character = leadingUtf8Character(text);
    const std::size_t length = character ? character->length : 1;
    if (!character) {
      appendByteEscapes(text.substr(0, 1));
    } else if (character->code == '\\') {
      out += "\\\\";
    } else if (character->code == '\n') {
      out += "\\n";
    } else if (character->code == '\r') {
      out += "\\r";
    } else if (character->code == '\t') {
      out += "\\t";
    } else if (isEscapedCharacter(character->code)) {
      appendByteEscapes(text.substr(0, length));
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
}

std::string hex32(std::uint32_t status) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(status));
  return text;
}

std::string decimal(std::int64_t number) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(number));
  return text;
}

}  // namespace larkon
