#pragma once
// Conversions between the program's UTF-8 text and the UTF-16 that Windows and WebView2 take.
#include <string>
#include <string_view>

#include "base/text.h"

namespace larkon {

inline std::wstring wide(std::string_view text) {
  const std::u16string utf16 = utf16FromUtf8(text);
  return std::wstring(utf16.begin(), utf16.end());
}

inline std::string narrow(std::wstring_view text) {
  return utf8FromUtf16(std::u16string(text.begin(), text.end()));
}

// A null pointer gives the empty text.
inline std::string narrow(const wchar_t* text) {
  return text ? narrow(std::wstring_view(text)) : std::string();
}

}  // namespace larkon
