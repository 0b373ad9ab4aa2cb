#include "base/text.h"

#include <cstdint>

namespace larkon {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// The UTF-8 sequence at the start of a non-empty text: a well-formed one (not overlong, no
// surrogate, at most U+10FFFF, complete), or else its maximal ill-formed prefix, at least one byte.
struct Utf8Sequence {
  std::size_t length = 0;
  bool wellFormed = false;
};

Utf8Sequence utf8SequenceAt(std::string_view text) {
  const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byteAt(0);
  if (lead < 0x80) return {1, true};

  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms, so
  // none of them is accepted as a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {i, false};
    const std::uint8_t next = byteAt(i);
    // The offending byte is left out of the length, so decoding resumes at it: E2 82 41 gives {2,
    // false}, then 41 is read as 'A'.
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return {i, false};
  }
  return {length, true};
}

// The character of a well-formed sequence of one to four bytes.
char32_t codeOf(std::string_view sequence) {
  static constexpr std::uint8_t leadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // The mask, indexed by sequence length, strips the lead byte's length marker; each continuation
  // byte then adds six bits. C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t code = static_cast<std::uint8_t>(sequence[0]) & leadBits[sequence.size()];
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    code = (code << 6) | (static_cast<std::uint8_t>(sequence[i]) & 0x3Fu);
  }
  return code;
}

// Decodes the sequence at text[index], advancing index; an ill-formed one yields U+FFFD for its
// maximal ill-formed prefix.
char32_t decodeUtf8(std::string_view text, std::size_t& index) {
  const Utf8Sequence sequence = utf8SequenceAt(text.substr(index));
  const std::size_t start = index;
  index += sequence.length;
  return sequence.wellFormed ? codeOf(text.substr(start, sequence.length)) : replacementCharacter;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::u16string utf16FromUtf8(std::string_view text) {
  std::u16string out;
  // A UTF-8 sequence never yields more UTF-16 units than it has bytes, so this reservation
  // suffices.
  out.reserve(text.size());
  for (std::size_t index = 0; index < text.size();) {
    const char32_t code = decodeUtf8(text, index);
    if (code < 0x10000) {
      out += static_cast<char16_t>(code);
    } else {
      // The offset above 0x10000 fits in 20 bits and is split into two halves of ten: U+1F600
      // leaves 0xF600, whose halves 0x3D and 0x200 give D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char16_t unit = text[index];
    if (isHighSurrogate(unit) && index + 1 < text.size() && isLowSurrogate(text[index + 1])) {
      const char16_t low = text[++index];
      out += utf8Of(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{low} - 0xDC00)).view();
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      out += utf8Of(replacementCharacter).view();
    } else if (unit < 0x80) {
      out += static_cast<char>(unit);  // most text: without a detour through the general form
    } else {
      out += utf8Of(unit).view();
    }
  }
  return out;
}

std::optional<Utf8Character> leadingUtf8Character(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const Utf8Sequence sequence = utf8SequenceAt(text);
  if (!sequence.wellFormed) return std::nullopt;
  return Utf8Character{codeOf(text.substr(0, sequence.length)), sequence.length};
}

Utf8Bytes utf8Of(char32_t code) {
  Utf8Bytes utf8;
  const auto put = [&](char32_t bits) { utf8.bytes[utf8.length++] = static_cast<char>(bits); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6));
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | (code >> 12));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | (code >> 18));
    put(0x80 | ((code >> 12) & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  }
  return utf8;
}

bool containsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace larkon
