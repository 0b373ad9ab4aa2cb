#pragma once
// UTF-8 inside the program, UTF-16 at every call into Windows and WebView2.
#include <string>
#include <string_view>

namespace larkon {

// Ill-formed sequences become U+FFFD; a NUL character is kept (callers that need a NUL-terminated
// text check for it with containsNul).
std::u16string utf16FromUtf8(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

bool containsNul(std::string_view text);

}  // namespace larkon
