#pragma once
// UTF-8 inside the program, UTF-16 at every call into Windows and WebView2.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace larkon {

// Ill-formed sequences become U+FFFD; a NUL character is kept (callers that need a NUL-terminated
// text check for it with containsNul).
std::u16string utf16FromUtf8(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

struct Utf8Character {
  char32_t code = 0;
  std::size_t length = 0;  // of its UTF-8 sequence, 1 to 4 bytes
};

// The character that the text starts with; nullopt when it does not start with a well-formed
// UTF-8 sequence (empty, a stray byte, or an overlong, surrogate, out-of-range or truncated one).
std::optional<Utf8Character> leadingUtf8Character(std::string_view text);

bool containsNul(std::string_view text);

}  // namespace larkon
