#pragma once
// Log lines on the standard error stream: "YYYY/MM/DD hh:mm:ss message\n", one line each.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace larkon {

// The full line for a message at the given local time. The whole message is written with
// appendEscaped, the program's own words and paths as much as page content quoted in it: a line
// mixes them, and only one rule for all of it lets every line read back one way.
std::string logLine(const std::tm& localTime, std::string_view message);

// Appends text with every character of Unicode general category Cc, Cf, Zl or Zp (Unicode 15.0.0,
// the table in log_escaped_ranges.h) escaped: line feed, carriage return and tab as "\n", "\r"
// and "\t", the others as "\xNN" for each byte of their UTF-8 form. Those are the C0 and C1
// controls and DEL (Cc), format characters such as the bidirectional controls, U+061C, the
// zero-width characters, U+FEFF and the tags (Cf), and U+2028 and U+2029 (Zl, Zp). Each byte
// that is not part of a well-formed UTF-8 sequence is written as "\xNN" too, and a backslash as
// "\\": so a backslash in the line always begins an escape, and text that looks like one (the
// four characters \x41, a path's \n) cannot pass for it. Every other character stands as it is.
//
//   appendEscaped(out, "a\nb\u202E\u061C");   // appends  a\nb\xe2\x80\xae\xd8\x9c
//   appendEscaped(out, "C:\\new\\x41");        // appends  C:\\new\\x41
void appendEscaped(std::string& out, std::string_view text);

// Writes the line for the message, stamped with the current local time, to standard error.
void writeLog(std::string_view message);

// Writes the message as a log line and ends the process at once with exit status 1, after the
// action of the BeforeFatalExit that lives, if one does.
[[noreturn]] void fatal(std::string_view message);

// While it lives, fatal runs its action after the line and before the process ends: the start-up
// stops the cache deletion's thread with it, which the end of the process must not cut off
// (windows/background_deletion.h). One at a time, made and destroyed on the thread that may call
// fatal; the action runs at most once.
//
//   const BeforeFatalExit stopFirst([&] { deletion.end(); });
//   ...                                  // a fatal line here stops the deletion, then exits
class BeforeFatalExit {
 public:
  explicit BeforeFatalExit(std::function<void()> action);
  ~BeforeFatalExit();
  BeforeFatalExit(const BeforeFatalExit&) = delete;
  BeforeFatalExit& operator=(const BeforeFatalExit&) = delete;
};

// A 32-bit status as eight lower-case hexadecimal digits, zero-padded.
std::string hex32(std::uint32_t status);

// A number in decimal, as a log line's %d shows it: decimal(-5) is "-5".
std::string decimal(std::int64_t number);

}  // namespace larkon
