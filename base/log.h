#pragma once
// Log lines on the standard error stream: "YYYY/MM/DD hh:mm:ss message\n", one line each.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace larkon {

// The full line for a message at the given local time. The message is written with appendEscaped,
// so page content quoted in it can never split or disguise the line.
std::string logLine(const std::tm& localTime, std::string_view message);

// Appends text so that it stays on one line, reads in its own order and shows every byte it holds:
// line feed, carriage return and tab as "\n", "\r" and "\t"; the other C0 and C1 controls, DEL,
// U+2028 and U+2029, the bidirectional controls (U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069) and bytes that are not well-formed UTF-8 as "\xNN" per byte; everything else,
// backslashes too, as it stands.
//
//   appendEscaped(out, "a\nb\u202E");   // appends the characters  a\nb\xe2\x80\xae
void appendEscaped(std::string& out, std::string_view text);

// Writes the line for the message, stamped with the current local time, to standard error.
void writeLog(std::string_view message);

// Writes the message as a log line and ends the process at once with exit status 1.
[[noreturn]] void fatal(std::string_view message);

// A 32-bit status as eight lower-case hexadecimal digits, zero-padded.
std::string hex32(std::uint32_t status);

}  // namespace larkon
