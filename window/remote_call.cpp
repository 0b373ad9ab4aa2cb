#include "window/remote_call.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/ascii_case.h"
#include "base/log.h"
#include "base/text.h"

namespace larkon {

namespace {

std::optional<RemoteCall> readPlainCall(std::string_view text);
std::optional<RemoteCall> readJsonCall(std::string_view text, std::string& error);

}  // namespace

std::optional<RemoteCall> readRemoteCall(std::string_view text, std::string& error) {
  if (text.empty()) {
    error = "empty text";
    return std::nullopt;
  }
  // nlohmann's reader skips a leading byte-order mark without a word; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) {
    error = "byte-order mark at byte 1";
    return std::nullopt;
  }
  // Nearly every page message is a plain call, read in one pass without nlohmann's cost per byte.
  if (std::optional<RemoteCall> call = readPlainCall(text)) return call;
  return readJsonCall(text, error);
}

std::string replyScript(std::int64_t id, std::string_view resultJson) {
  constexpr std::string_view parts[] = {"window._rpc[", "].resolve(", "); window._rpc[",
                                        "] = undefined"};
  const std::string number = std::to_string(id);
  std::string script;
  // Built in place with one allocation: the reply runs once per remote call.
  script.reserve(parts[0].size() + parts[1].size() + parts[2].size() + parts[3].size() +
                 2 * number.size() + resultJson.size());
  script += parts[0];
  script += number;
  script += parts[1];
  script += resultJson;
  script += parts[2];
  script += number;
  script += parts[3];
  return script;
}

void answerPageMessage(std::string_view text, const std::function<void(Task)>& postTask,
                       std::function<void(const std::string&)> runScript) {
  std::string error;
  const std::optional<RemoteCall> call = readRemoteCall(text, error);
  if (!call) {
    writeLog("invalid RPC message: " + error);
    return;
  }
  // The host offers the page no methods, so whatever "method" and "params" hold, the result is
  // null. The reply runs from the message loop, after the page's message event has returned.
  postTask([id = call->id, run = std::move(runScript)] { run(replyScript(id, "null")); });
}

namespace {

// Bytes of page content quoted in an error text: enough to recognise the spot, short enough for
// a log line.
constexpr std::size_t quotedTokenBytes = 40;

enum class Key { id, method, params, other };

enum class ValueType { boolean, integer, fraction, string, object, array };

Key keyOf(std::string_view name);
const char* typeName(ValueType type);
bool isBeyondReaderLimits(const nlohmann::json::exception& failure);
std::string describeReaderError(std::size_t position, const std::string& lastToken,
                                const nlohmann::json::exception& failure, std::string_view text);
std::string withinReaderLimits(std::string_view text);
bool isJsonWhiteSpace(char c);

// Hands the text to nlohmann's reader and counts the bytes taken: the reader gives positions only
// with its errors, and text after the object is reported where it starts.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, std::size_t& taken) : at_(at), taken_(&taken) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++*taken_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  std::size_t* taken_;
};

// nlohmann's SAX handler for one page message. It keeps the call's fields and a depth counter,
// never the values of "params" or of other keys, so deep or large input costs no extra memory.
class CallReader {
 public:
  CallReader(std::string_view text, const std::size_t& bytesTaken)
      : text_(text), bytesTaken_(bytesTaken) {}

  const RemoteCall& call() const { return call_; }
  const std::string& error() const { return error_; }
  // The reader stopped at text that JSON allows but nlohmann's reader refuses.
  bool stoppedAtReaderLimit() const { return stoppedAtReaderLimit_; }

  bool null() {
    if (depth_ == 0) return endTopLevel("null");
    return true;  // null counts as absent: an earlier value of a repeated key stays
  }
  bool boolean(bool) { return checkValue(ValueType::boolean); }
  bool number_integer(std::int64_t value) {
    if (!checkValue(ValueType::integer)) return false;
    if (atKey(Key::id)) call_.id = value;
    return true;
  }
  bool number_unsigned(std::uint64_t value) {
    if (!checkValue(ValueType::integer)) return false;
    if (atKey(Key::id)) {
      if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return refuse(idOutOfRange);
      }
      call_.id = static_cast<std::int64_t>(value);
    }
    return true;
  }
  // Written with a fraction or an exponent, or an integer beyond 64 bits.
  bool number_float(double, const std::string&) { return checkValue(ValueType::fraction); }
  bool string(std::string& value) {
    if (!checkValue(ValueType::string)) return false;
    if (atKey(Key::method)) call_.method = std::move(value);
    return true;
  }
  bool binary(nlohmann::json::binary_t&) { return true; }  // never produced from JSON text
  bool start_object(std::size_t) {
    if (!checkValue(ValueType::object)) return false;
    ++depth_;
    return true;
  }
  bool key(std::string& name) {
    if (depth_ == 1) key_ = keyOf(name);
    return true;
  }
  bool end_object() {
    --depth_;
    if (depth_ == 0) return endTopLevel("the JSON object");
    return true;
  }
  bool start_array(std::size_t) {
    if (!checkValue(ValueType::array)) return false;
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::json::exception& failure) {
    // In strict mode the only error after a complete value is the text that follows it.
    if (!checkNothingAfterTopLevel()) return false;
    if (isBeyondReaderLimits(failure)) {
      stoppedAtReaderLimit_ = true;
      return false;
    }
    error_ = describeReaderError(position, lastToken, failure, text_);
    return false;
  }

  // After a complete value: JSON white space up to the end of the text, and nothing else.
  bool checkNothingAfterTopLevel() {
    if (topLevel_ == nullptr) return true;
    std::size_t start = topLevelEnd_;
    while (start < text_.size() && isJsonWhiteSpace(text_[start])) ++start;
    if (start == text_.size()) return true;
    return refuse(std::string("text after ") + topLevel_ + " at byte " + std::to_string(start + 1));
  }

 private:
  static constexpr const char* idOutOfRange = "\"id\" is not a whole number in the 64-bit range";

  bool atKey(Key key) const { return depth_ == 1 && key_ == key; }

  // Checks the type of a value that starts at the current depth (null is handled apart).
  bool checkValue(ValueType type) {
    if (depth_ == 0) {
      if (type == ValueType::object) return true;
      return refuse(std::string("not a JSON object (the text holds ") + typeName(type) + ")");
    }
    if (depth_ > 1) return true;
    switch (key_) {
      case Key::id:
        if (type == ValueType::integer) return true;
        if (type == ValueType::fraction) return refuse(idOutOfRange);
        return refuse(std::string("\"id\" is ") + typeName(type) + "; expected a whole number");
      case Key::method:
        if (type == ValueType::string) return true;
        return refuse(std::string("\"method\" is ") + typeName(type) + "; expected a string");
      case Key::params:
        if (type == ValueType::array) return true;
        return refuse(std::string("\"params\" is ") + typeName(type) + "; expected an array");
      case Key::other:
        return true;
    }
    return true;
  }

  bool endTopLevel(const char* what) {
    topLevel_ = what;
    topLevelEnd_ = bytesTaken_;
    return true;
  }

  bool refuse(std::string error) {
    error_ = std::move(error);
    return false;
  }

  std::string_view text_;
  const std::size_t& bytesTaken_;
  RemoteCall call_;
  std::string error_;
  std::size_t depth_ = 0;  // objects and arrays open around the next value
  Key key_ = Key::other;   // the last key of the top-level object
  const char* topLevel_ = nullptr;  // set once the top-level value is complete
  std::size_t topLevelEnd_ = 0;
  bool stoppedAtReaderLimit_ = false;
};

struct JsonVerdict {
  std::optional<RemoteCall> call;
  std::string error;
  bool stoppedAtReaderLimit = false;
};

JsonVerdict readWithNlohmann(std::string_view text) {
  std::size_t bytesTaken = 0;
  CallReader reader(text, bytesTaken);
  // Strict: the whole text is one value. With a SAX handler the reader reports errors through
  // parse_error instead of throwing; it keeps its own bit per open bracket, no recursion.
  const bool read = nlohmann::json::sax_parse(
      CountingIterator(text.data(), bytesTaken),
      CountingIterator(text.data() + text.size(), bytesTaken), &reader,
      nlohmann::json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false);
  // Even in strict mode nlohmann's reader takes a NUL byte for the end of the input.
  if (!read || !reader.checkNothingAfterTopLevel()) {
    return {std::nullopt, reader.error().empty() ? "unreadable text" : reader.error(),
            reader.stoppedAtReaderLimit()};
  }
  return {reader.call(), {}, false};
}

std::optional<RemoteCall> readJsonCall(std::string_view text, std::string& error) {
  JsonVerdict verdict = readWithNlohmann(text);
  // Read again, only when needed, with what the reader refuses replaced: up to the spot where the
  // first reading stopped the text was fine, and positions in error texts stay those of the page.
  if (verdict.stoppedAtReaderLimit) verdict = readWithNlohmann(withinReaderLimits(text));
  if (!verdict.call) error = std::move(verdict.error);
  return verdict.call;
}

Key keyOf(std::string_view name) {
  if (equalsIgnoringAsciiCase(name, "id")) return Key::id;
  if (equalsIgnoringAsciiCase(name, "method")) return Key::method;
  if (equalsIgnoringAsciiCase(name, "params")) return Key::params;
  return Key::other;
}

const char* typeName(ValueType type) {
  switch (type) {
    case ValueType::boolean: return "a boolean";
    case ValueType::integer: return "a whole number";
    case ValueType::fraction: return "a number with a fraction or exponent";
    case ValueType::string: return "a string";
    case ValueType::object: return "an object";
    case ValueType::array: return "an array";
  }
  return "a value";
}

bool isJsonWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What follows " - " in nlohmann's message: its own text, then any page content (after
// "; last read: '"). The message reads "[json.exception.parse_error.101] parse error at line 1,
// column 5: syntax error while parsing value - invalid literal; last read: '<token>'; expected ...".
std::string_view readerDetail(const nlohmann::json::exception& failure) {
  const std::string_view message = failure.what();
  const std::size_t dash = message.find(" - ");
  return dash == std::string_view::npos ? message : message.substr(dash + 3);
}

// JSON allows an unpaired surrogate escape and a number of any size; nlohmann's reader refuses
// the one with a lexer error of its own and the other as an overflow (out_of_range 406).
bool isBeyondReaderLimits(const nlohmann::json::exception& failure) {
  constexpr int numberOverflow = 406;
  return failure.id == numberOverflow || readerDetail(failure).starts_with("invalid string: surrogate ");
}

// The end of a token (where the reader stopped), quoted and escaped as in a log line.
std::string quoteToken(std::string_view token) {
  std::string quoted = "'";
  if (token.size() > quotedTokenBytes) {
    std::size_t start = token.size() - quotedTokenBytes;
    while (start < token.size() && (static_cast<unsigned char>(token[start]) & 0xC0) == 0x80) {
      ++start;
    }
    token.remove_prefix(start);
    quoted += "...";
  }
  appendEscaped(quoted, token);
  quoted += "'";
  return quoted;
}

// The token in nlohmann's message may be page content of any length: keep the message's detail
// and quote the token short.
std::string describeReaderError(std::size_t position, const std::string& lastToken,
                                const nlohmann::json::exception& failure, std::string_view text) {
  const std::string where =
      position > text.size() ? "at the end of the text" : "at byte " + std::to_string(position);
  // The reader stops at a NUL byte as if the text ended there.
  if (position >= 1 && position <= text.size() && text[position - 1] == '\0') {
    return "syntax error " + where + ": unexpected NUL byte";
  }
  const std::string_view detail = readerDetail(failure);
  std::string result = "syntax error " + where + ": ";
  constexpr std::string_view lastRead = "; last read: '";
  const std::size_t quote = detail.find(lastRead);
  if (quote == std::string_view::npos) return result += detail;
  result += detail.substr(0, quote);
  result += "; last read: ";
  result += quoteToken(lastToken);
  const std::string_view rest = detail.substr(quote + lastRead.size());
  if (rest.size() > lastToken.size() && rest.starts_with(lastToken)) {
    result += rest.substr(lastToken.size() + 1);  // past the closing quote: "; expected ..."
  }
  return result;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of a "\uXXXX" escape at `at`; nullopt when there is none.
std::optional<char16_t> unicodeEscapeAt(std::string_view text, std::size_t at) {
  if (text.size() - at < 6 || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hexDigitValue(text[i]);
    if (digit < 0) return std::nullopt;
    unit = unit << 4 | static_cast<unsigned>(digit);
  }
  return static_cast<char16_t>(unit);
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Replaces, in the string whose content starts at `at`, each unpaired surrogate escape with
// "\uFFFD", the character that stands for it when read; returns where the string ends.
std::size_t replaceUnpairedSurrogates(std::string& text, std::size_t at) {
  while (at < text.size() && text[at] != '"') {
    if (text[at] != '\\') {
      ++at;
      continue;
    }
    const std::optional<char16_t> unit = unicodeEscapeAt(text, at);
    if (!unit) {
      at += 2;  // a one-letter escape, or a broken one that the reader refuses
      continue;
    }
    if (isHighSurrogate(*unit)) {
      const std::optional<char16_t> next = unicodeEscapeAt(text, at + 6);
      if (next && isLowSurrogate(*next)) {
        at += 12;
        continue;
      }
    }
    if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) text.replace(at + 2, 4, "FFFD");
    at += 6;
  }
  return at + 1;
}

// Replaces the number at `at` with a fraction of the same length, "0.0..." with its minus, when it
// could lie beyond a double's range: it has an exponent or at least 309 digits before any point
// (the largest double has 309). Its value is never looked at, and a fraction stays what it was
// for the call's keys: no whole number. Returns where the number ends.
std::size_t replaceHugeNumber(std::string& text, std::size_t at) {
  if (text[at] == '-') ++at;
  const std::size_t integerStart = at;
  if (at < text.size() && text[at] == '0') {
    ++at;
  } else {
    while (at < text.size() && isDigit(text[at])) ++at;
  }
  const std::size_t integerDigits = at - integerStart;
  if (integerDigits == 0) return at;
  if (at + 1 < text.size() && text[at] == '.' && isDigit(text[at + 1])) {
    at += 2;
    while (at < text.size() && isDigit(text[at])) ++at;
  }
  bool exponent = false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t digits = at + 1;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    if (digits == text.size() || !isDigit(text[digits])) return at;  // refused by the reader
    at = digits;
    while (at < text.size() && isDigit(text[at])) ++at;
    exponent = true;
  }
  if (exponent || integerDigits >= 309) {
    // At least "0.0": "1e5" is the shortest number with an exponent.
    text.replace(integerStart, at - integerStart, at - integerStart, '0');
    text[integerStart + 1] = '.';
  }
  return at;
}

// The text, of the same length, with what JSON allows and nlohmann's reader refuses replaced.
// A pass over the tokens alone: wherever it reads otherwise than the reader, the reader has
// refused the text before it gets there.
std::string withinReaderLimits(std::string_view text) {
  std::string copy(text);
  std::size_t at = 0;
  while (at < copy.size()) {
    const char c = copy[at];
    if (c == '"') {
      at = replaceUnpairedSurrogates(copy, at + 1);
    } else if (c == '-' || isDigit(c)) {
      at = replaceHugeNumber(copy, at);
    } else {
      ++at;
    }
  }
  return copy;
}

// A plain call: a JSON object without Unicode escapes, without escapes in its own keys and
// method, with numbers of at most 40 characters (none overflows; an id of at most 18 digits) and
// at most 64 arrays and objects open. This reader takes exactly those; whatever else it meets,
// errors included, it leaves to nlohmann's reader, which gives the verdict and the error text.
class PlainCallReader {
 public:
  explicit PlainCallReader(std::string_view text) : text_(text) {}

  std::optional<RemoteCall> read() {
    RemoteCall call;
    skipWhiteSpace();
    if (!take('{')) return std::nullopt;
    skipWhiteSpace();
    if (!take('}')) {
      do {
        std::string_view name;
        skipWhiteSpace();
        if (!string(&name)) return std::nullopt;
        skipWhiteSpace();
        if (!take(':')) return std::nullopt;
        skipWhiteSpace();
        if (!literal("null") && !member(keyOf(name), call)) return std::nullopt;
        skipWhiteSpace();
      } while (take(','));
      if (!take('}')) return std::nullopt;
    }
    skipWhiteSpace();
    if (at_ != text_.size()) return std::nullopt;
    return call;
  }

 private:
  static constexpr int maxDepth = 64;  // one bit each in `objects` below

  // Printable ASCII other than the quote and the backslash: bytes that stand for themselves.
  static constexpr std::array<bool, 256> plainStringBytes = [] {
    std::array<bool, 256> plain{};
    for (std::size_t byte = 0x20; byte < 0x80; ++byte) plain[byte] = byte != '"' && byte != '\\';
    return plain;
  }();

  bool member(Key key, RemoteCall& call) {
    switch (key) {
      case Key::id:
        return number(&call.id);
      case Key::method: {
        std::string_view method;
        if (!string(&method)) return false;
        call.method = method;
        return true;
      }
      case Key::params:
        return at_ < text_.size() && text_[at_] == '[' && value();
      case Key::other:
        return value();
    }
    return false;
  }

  // Any value, with its nested arrays and objects, without recursion.
  bool value() {
    std::uint64_t objects = 0;  // a bit per open array or object, innermost lowest: 1 for an object
    int depth = 0;
    for (;;) {
      skipWhiteSpace();
      if (at_ < text_.size() && (text_[at_] == '{' || text_[at_] == '[')) {
        const bool object = text_[at_++] == '{';
        if (depth == maxDepth) return false;
        ++depth;
        objects = objects << 1 | (object ? 1 : 0);
        skipWhiteSpace();
        if (!take(object ? '}' : ']')) {
          if (object && !memberName()) return false;
          continue;  // to the first element
        }
        --depth;
        objects >>= 1;
      } else if (!scalar()) {
        return false;
      }
      // After a value: a comma leads to the next element, a bracket closes the innermost.
      for (;;) {
        if (depth == 0) return true;
        skipWhiteSpace();
        const bool object = (objects & 1) != 0;
        if (take(',')) {
          if (object && !memberName()) return false;
          break;
        }
        if (!take(object ? '}' : ']')) return false;
        --depth;
        objects >>= 1;
      }
    }
  }

  bool memberName() {
    skipWhiteSpace();
    if (!string(nullptr)) return false;
    skipWhiteSpace();
    return take(':');
  }

  bool scalar() {
    if (at_ == text_.size()) return false;
    switch (text_[at_]) {
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number(nullptr);
    }
  }

  // With `content` (the call's keys and method), only a string without escapes, whose content it
  // gives; otherwise the escapes other than Unicode escapes are taken too.
  bool string(std::string_view* content) {
    if (!take('"')) return false;
    const std::size_t start = at_;
    while (at_ < text_.size()) {
      while (at_ < text_.size() && plainStringBytes[static_cast<unsigned char>(text_[at_])]) ++at_;
      if (at_ == text_.size()) break;
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte == '"') {
        if (content) *content = text_.substr(start, at_ - start);
        ++at_;
        return true;
      }
      if (byte < 0x20) return false;
      if (byte == '\\') {
        if (content || at_ + 1 == text_.size() ||
            std::string_view("\"\\/bfnrt").find(text_[at_ + 1]) == std::string_view::npos) {
          return false;
        }
        at_ += 2;
      } else {
        const std::optional<Utf8Character> character = leadingUtf8Character(text_.substr(at_));
        if (!character) return false;
        at_ += character->length;
      }
    }
    return false;
  }

  // With `whole` (the id), only an integer of at most 18 digits, whose value it gives.
  bool number(std::int64_t* whole) {
    const std::size_t start = at_;
    const bool negative = take('-');
    if (!take('0') && digits() == 0) return false;
    const std::size_t integerEnd = at_;
    bool integer = true;
    if (take('.')) {
      if (digits() == 0) return false;
      integer = false;
    }
    if (take('e') || take('E')) {
      if (!take('+')) static_cast<void>(take('-'));
      const std::size_t exponentDigits = digits();
      if (exponentDigits == 0 || exponentDigits > 2) return false;
      integer = false;
    }
    if (at_ - start > 40) return false;
    if (!whole) return true;
    const std::size_t integerStart = start + (negative ? 1 : 0);
    if (!integer || integerEnd - integerStart > 18) return false;
    std::int64_t value = 0;
    for (std::size_t i = integerStart; i < integerEnd; ++i) value = value * 10 + (text_[i] - '0');
    *whole = negative ? -value : value;
    return true;
  }

  std::size_t digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ - start;
  }

  bool literal(std::string_view word) {
    if (!text_.substr(at_).starts_with(word)) return false;
    at_ += word.size();
    return true;
  }

  bool take(char c) {
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  void skipWhiteSpace() {
    while (at_ < text_.size() && isJsonWhiteSpace(text_[at_])) ++at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

std::optional<RemoteCall> readPlainCall(std::string_view text) {
  return PlainCallReader(text).read();
}

}  // namespace

}  // namespace larkon
