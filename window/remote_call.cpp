#include "window/remote_call.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

#include "base/ascii_case.h"
#include "base/log.h"
#include "base/text.h"

namespace larkon {

namespace {

// Bytes of page content quoted in an error text: enough to recognise the spot, short enough for
// a log line.
constexpr std::size_t quotedTokenBytes = 40;

constexpr const char* idOutOfRange = "\"id\" is not a whole number in the 64-bit range";

enum class Key { id, method, params, other };

Key keyOf(std::string_view name) {
  if (equalsIgnoringAsciiCase(name, "id")) return Key::id;
  if (equalsIgnoringAsciiCase(name, "method")) return Key::method;
  if (equalsIgnoringAsciiCase(name, "params")) return Key::params;
  return Key::other;
}

const char* keyName(Key key) {
  switch (key) {
    case Key::id: return "\"id\"";
    case Key::method: return "\"method\"";
    case Key::params: return "\"params\"";
    case Key::other: break;
  }
  return "a key";
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberStart(char c) { return c == '-' || isDigit(c); }

// Printable ASCII other than the quote and the backslash: bytes that stand for themselves.
constexpr std::array<bool, 256> plainStringBytes = [] {
  std::array<bool, 256> plain{};
  for (std::size_t byte = 0x20; byte < 0x80; ++byte) plain[byte] = byte != '"' && byte != '\\';
  return plain;
}();

// What a one-letter escape stands for; 0 where the letter makes no escape.
char escapedCharacter(char letter) {
  switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Where the characters of a string go: nowhere (only the grammar counts), into the call's method,
// or into a key's name, which is kept only as long as the longest call key.
struct Discard {
  void append(std::string_view) {}
  void append(char32_t) {}
};

struct MethodText {
  std::string& text;
  void append(std::string_view part) { text += part; }
  void append(char32_t code) { text += utf8Of(code).view(); }
};

class KeyName {
 public:
  void append(std::string_view part) {
    if (size_ > sizeof name_) return;
    if (part.size() > sizeof name_ - size_) {
      size_ = sizeof name_ + 1;  // no call key, whatever follows
      return;
    }
    for (const char c : part) name_[size_++] = c;
  }
  void append(char32_t code) { append(utf8Of(code).view()); }
  Key key() const { return size_ > sizeof name_ ? Key::other : keyOf({name_, size_}); }

 private:
  char name_[6] = {};  // "method", "params"
  std::size_t size_ = 0;
};

// The kinds of the open arrays and objects, a bit each (1 for an object), the innermost lowest:
// the 64 innermost in one word, the outer ones in whole words set aside. So the depth is bounded
// by the text's length alone, and only text nested deeper than 64 levels allocates.
class Nesting {
 public:
  bool empty() const { return depth_ == 0; }
  bool inObject() const { return (innermost_ & 1) != 0; }
  void open(bool object) {
    if (depth_ != 0 && depth_ % 64 == 0) outer_.push_back(innermost_);
    innermost_ = innermost_ << 1 | (object ? 1u : 0u);
    ++depth_;
  }
  void close() {
    --depth_;
    if (depth_ != 0 && depth_ % 64 == 0) {
      innermost_ = outer_.back();
      outer_.pop_back();
    } else {
      innermost_ >>= 1;
    }
  }

 private:
  std::uint64_t innermost_ = 0;
  std::size_t depth_ = 0;
  std::vector<std::uint64_t> outer_;
};

// One pass over the text by JSON's grammar (RFC 8259), without recursion. It keeps "id" and
// "method" of the top-level object and checks the types of the call's keys where their values
// start; everything else it only checks against the grammar. The first fault ends the reading
// with an error text that quotes the page's own bytes where it stopped.
class CallReader {
 public:
  CallReader(std::string_view text, std::string& error)
      : begin_(text.data()), end_(text.data() + text.size()), at_(begin_), error_(error) {}

  std::optional<RemoteCall> read() {
    RemoteCall call;
    skipWhiteSpace();
    const char* what = nullptr;
    if (at_ != end_ && *at_ == 'n') {
      if (!literal("null")) return std::nullopt;
      what = "null";
    } else if (at_ != end_ && *at_ == '{') {
      if (!object(call)) return std::nullopt;
      what = "the JSON object";
    } else {
      if (const char* type = typeOfValue()) refuse(std::string("not a JSON object (the text holds ") + type + ")");
      return std::nullopt;
    }
    skipWhiteSpace();
    if (at_ != end_) {
      refuse(std::string("text after ") + what + " at byte " + position());
      return std::nullopt;
    }
    return call;
  }

 private:
  bool object(RemoteCall& call) {
    ++at_;
    skipWhiteSpace();
    if (take('}')) return true;
    for (const char* expected = "a key or '}'";; expected = "a key") {
      KeyName name;
      if (!memberName(name, expected) || !member(name.key(), call)) return false;
      skipWhiteSpace();
      if (take('}')) return true;
      if (!take(',')) return unexpected("',' or '}'");
      skipWhiteSpace();
    }
  }

  // The value of a member of the top-level object, by its key's rule.
  bool member(Key key, RemoteCall& call) {
    if (at_ == end_) return unexpected("a value");
    const char first = *at_;
    if (first == 'n') return literal("null");  // absent: an earlier value of a repeated key stays
    switch (key) {
      case Key::id: {
        if (!isNumberStart(first)) return wrongType(key, "a whole number");
        const char* const start = at_;
        bool whole = false;
        if (!number(whole)) return false;
        const auto [end, status] = std::from_chars(start, at_, call.id);
        return whole && status == std::errc() && end == at_ ? true : refuse(idOutOfRange);
      }
      case Key::method: {
        if (first != '"') return wrongType(key, "a string");
        call.method.clear();
        MethodText method{call.method};
        return string(method);
      }
      case Key::params:
        return first == '[' ? value() : wrongType(key, "an array");
      case Key::other:
        return value();
    }
    return false;
  }

  // Any value with everything nested in it, in one loop.
  bool value() {
    Nesting nesting;
    for (;;) {
      if (at_ == end_) return unexpected("a value");
      const char first = *at_;
      if (first == '{' || first == '[') {
        const bool object = first == '{';
        ++at_;
        skipWhiteSpace();
        if (!take(object ? '}' : ']')) {
          nesting.open(object);
          Discard name;
          if (object && !memberName(name, "a key or '}'")) return false;
          continue;  // to the first element
        }
      } else if (!scalar()) {
        return false;
      }
      // After a value: a comma leads to the next element, a bracket closes the innermost.
      for (;;) {
        if (nesting.empty()) return true;
        skipWhiteSpace();
        const bool object = nesting.inObject();
        if (take(',')) {
          skipWhiteSpace();
          Discard name;
          if (object && !memberName(name, "a key")) return false;
          break;
        }
        if (!take(object ? '}' : ']')) return unexpected(object ? "',' or '}'" : "',' or ']'");
        nesting.close();
      }
    }
  }

  // A member's name and its colon, up to its value.
  template <class Sink>
  bool memberName(Sink& name, const char* expected) {
    if (at_ == end_ || *at_ != '"') return unexpected(expected);
    if (!string(name)) return false;
    skipWhiteSpace();
    if (!take(':')) return unexpected("':'");
    skipWhiteSpace();
    return true;
  }

  bool scalar() {
    Discard content;
    bool whole = false;
    switch (*at_) {
      case '"': return string(content);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return isNumberStart(*at_) ? number(whole) : unexpected("a value");
    }
  }

  template <class Sink>
  bool string(Sink& sink) {
    const char* const start = at_++;
    for (;;) {
      const char* const run = at_;
      while (at_ != end_ && plainStringBytes[static_cast<unsigned char>(*at_)]) ++at_;
      sink.append(std::string_view(run, static_cast<std::size_t>(at_ - run)));
      if (at_ == end_) return badToken(start, "unterminated string");
      const auto byte = static_cast<unsigned char>(*at_);
      if (byte == '"') {
        ++at_;
        return true;
      }
      if (byte == '\\') {
        if (!escape(start, sink)) return false;
      } else if (byte < 0x20) {
        return badToken(start, "control character in a string");
      } else {
        const std::optional<Utf8Character> character = leadingUtf8Character(rest());
        if (!character) return badToken(start, "ill-formed UTF-8 in a string");
        sink.append(rest().substr(0, character->length));
        at_ += character->length;
      }
    }
  }

  // At a backslash in the string that starts at `start`. An unpaired surrogate escape stands for
  // U+FFFD: JSON allows it, and the text it stands for must be well-formed.
  template <class Sink>
  bool escape(const char* start, Sink& sink) {
    ++at_;
    if (at_ == end_) return badToken(start, "unterminated string");
    if (*at_ != 'u') {
      const char character = escapedCharacter(*at_);
      if (character == 0) return badToken(start, "invalid escape");
      ++at_;
      sink.append(std::string_view(&character, 1));
      return true;
    }
    ++at_;
    char32_t code = 0;
    if (!hexUnit(code)) return badToken(start, "'\\u' must be followed by 4 hex digits");
    if (isHighSurrogate(code) && end_ - at_ >= 2 && at_[0] == '\\' && at_[1] == 'u') {
      const char* const next = at_;
      at_ += 2;
      char32_t low = 0;
      if (hexUnit(low) && isLowSurrogate(low)) {
        sink.append(static_cast<char32_t>(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00)));
        return true;
      }
      at_ = next;  // read on its own, faults included
    }
    sink.append(isHighSurrogate(code) || isLowSurrogate(code) ? char32_t{0xFFFD} : code);
    return true;
  }

  // Four hex digits; on a fault, stops at the byte that is none.
  bool hexUnit(char32_t& unit) {
    for (int i = 0; i < 4; ++i, ++at_) {
      const int digit = at_ == end_ ? -1 : hexDigitValue(*at_);
      if (digit < 0) return false;
      unit = unit << 4 | static_cast<char32_t>(digit);
    }
    return true;
  }

  // Any size: its value is looked at only for "id". `whole`: without fraction or exponent.
  bool number(bool& whole) {
    const char* const start = at_;
    take('-');
    if (!take('0') && digits() == 0) return badToken(start, "invalid number");
    whole = true;
    if (take('.')) {
      whole = false;
      if (digits() == 0) return badToken(start, "invalid number");
    }
    if (take('e') || take('E')) {
      whole = false;
      if (!take('+')) take('-');
      if (digits() == 0) return badToken(start, "invalid number");
    }
    return true;
  }

  std::size_t digits() {
    const char* const start = at_;
    while (at_ != end_ && isDigit(*at_)) ++at_;
    return static_cast<std::size_t>(at_ - start);
  }

  bool literal(std::string_view word) {
    const char* const start = at_;
    for (const char c : word) {
      if (!take(c)) return badToken(start, "invalid literal");
    }
    return true;
  }

  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  void skipWhiteSpace() {
    while (at_ != end_ && isWhiteSpace(*at_)) ++at_;
  }

  std::string_view rest() const { return {at_, static_cast<std::size_t>(end_ - at_)}; }

  // For a refusal that names the type of the value at at_; nullptr where no value starts.
  const char* typeOfValue() {
    if (at_ != end_) {
      switch (*at_) {
        case '{': return "an object";
        case '[': return "an array";
        case '"': return "a string";
        case 't': return literal("true") ? "a boolean" : nullptr;
        case 'f': return literal("false") ? "a boolean" : nullptr;
        default:
          if (isNumberStart(*at_)) return "a number";
      }
    }
    unexpected("a value");
    return nullptr;
  }

  bool wrongType(Key key, const char* expected) {
    if (const char* type = typeOfValue()) {
      refuse(std::string(keyName(key)) + " is " + type + "; expected " + expected);
    }
    return false;
  }

  // The 1-based position of the byte at at_.
  std::string position() const { return std::to_string(at_ - begin_ + 1); }

  std::string where() const {
    return at_ == end_ ? "syntax error at the end of the text: " : "syntax error at byte " + position() + ": ";
  }

  // The bytes of the character at at_ (one byte where none is well-formed); empty at the end.
  std::string_view characterHere() const {
    if (at_ == end_) return {};
    const std::optional<Utf8Character> character = leadingUtf8Character(rest());
    return rest().substr(0, character ? character->length : 1);
  }

  bool unexpected(const char* expected) {
    const std::string_view found = characterHere();
    return refuse(where() + (found.empty() ? "" : "unexpected " + quoted(found) + "; ") + "expected " + expected);
  }

  // A fault inside the token that starts at `start`: quotes it up to the character at at_.
  bool badToken(const char* start, const char* problem) {
    const std::string_view token(start, static_cast<std::size_t>(at_ - start) + characterHere().size());
    return refuse(where() + problem + "; last read: " + quoted(token));
  }

  // The page's bytes as they stand, the end of a long token only; the log line escapes them.
  static std::string quoted(std::string_view bytes) {
    std::string text = "'";
    if (bytes.size() > quotedTokenBytes) {
      bytes.remove_prefix(bytes.size() - quotedTokenBytes);
      while (!bytes.empty() && (static_cast<unsigned char>(bytes.front()) & 0xC0) == 0x80) bytes.remove_prefix(1);
      text += "...";
    }
    return text.append(bytes) += "'";
  }

  bool refuse(std::string error) {
    error_ = std::move(error);
    return false;
  }

  const char* const begin_;
  const char* const end_;
  const char* at_;
  std::string& error_;
};

}  // namespace

std::optional<RemoteCall> readRemoteCall(std::string_view text, std::string& error) {
  if (text.empty()) {
    error = "empty text";
    return std::nullopt;
  }
  if (text.starts_with("\xEF\xBB\xBF")) {
    error = "byte-order mark at byte 1";  // JSON text has none
    return std::nullopt;
  }
  return CallReader(text, error).read();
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

}  // namespace larkon
