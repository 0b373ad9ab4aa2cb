#pragma once
// UTF-8 inside the program, UTF-16 at every call into Windows and WebView2.
#include <cstddef>
#include <string>
#include <string_view>

namespace larkon {

// Ill-formed sequences become U+FFFD; a NUL character is kept (callers that need a NUL-terminated
// text check for it with containsNul).
std::u16string utf16FromUtf8(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

// Length of the well-formed UTF-8 sequence at the start of the text, 0 when it starts with none
// (empty, a stray byte, or an overlong, surrogate, out-of-range or truncated sequence).
std::size_t wellFormedUtf8Length(std::string_view text);

bool containsNul(std::string_view text);

}  // namespace larkon
