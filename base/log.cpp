#include "base/log.h"

#include <cstdio>
#include <cstdlib>

#include "base/text.h"

namespace larkon {

namespace {

void appendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

std::tm currentLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

}  // namespace

std::string logLine(const std::tm& localTime, std::string_view message) {
  std::string line;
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
  std::_Exit(1);
}

void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    std::size_t length = wellFormedUtf8Length(text);
    if (length == 0 || byte < 0x20 || byte == 0x7f) {
      switch (byte) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\x";
          out += digits[byte >> 4];
          out += digits[byte & 0xf];
      }
      length = 1;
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

}  // namespace larkon
