#pragma once
// ASCII letter case, for names that Windows, URLs and our own formats compare without regard to
// case: only A-Z and a-z are folded, whatever the locale, and bytes of UTF-8 sequences stay as
// they are.
//
//   lowerAscii("HTTPS") == "https";  equalsIgnoringAsciiCase("Method", "method") == true
#include <string>
#include <string_view>

namespace larkon {

constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = lowerAscii(c);
  return lowered;
}

// `lowerCase` must already be lower case.
constexpr bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerCase) {
  if (text.size() != lowerCase.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lowerAscii(text[i]) != lowerCase[i]) return false;
  }
  return true;
}

}  // namespace larkon
