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

// The UTF-8 form of a character (at most U+10FFFF, not a surrogate), one to four bytes.
//
//   utf8Of(U'\u00e9').view() == "\xC3\xA9"
struct Utf8Bytes {
  char bytes[4] = {};
  std::size_t length = 0;
  std::string_view view() const { return {bytes, length}; }
};
Utf8Bytes utf8Of(char32_t code);

bool containsNul(std::string_view text);

}  // namespace larkon
