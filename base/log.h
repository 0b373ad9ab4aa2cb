#pragma once
// Log lines on the standard error stream: "YYYY/MM/DD hh:mm:ss message\n", one line each.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace larkon {

// The full line for a message at the given local time. Control characters in the message (which
// may come from page content) are written as escapes, so a message always stays one line.
std::string logLine(const std::tm& localTime, std::string_view message);

// Writes the line for the message, stamped with the current local time, to standard error.
void writeLog(std::string_view message);

// Writes the message as a log line and ends the process at once with exit status 1.
[[noreturn]] void fatal(std::string_view message);

// A 32-bit status as eight lower-case hexadecimal digits, zero-padded.
std::string hex32(std::uint32_t status);

}  // namespace larkon
