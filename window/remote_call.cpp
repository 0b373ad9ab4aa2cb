#include "window/remote_call.h"

#include <algorithm>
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

enum class Key { id, method, params, other };

Key keyOf(std::string_view name) {
  if (name.size() == 2) return equalsIgnoringAsciiCase(name, "id") ? Key::id : Key::other;
  if (equalsIgnoringAsciiCase(name, "method")) return Key::method;
  return equalsIgnoringAsciiCase(name, "params") ? Key::params : Key::other;
}

// Nearly every byte is none of these: one comparison decides.
bool isWhiteSpace(char c) { return c <= ' ' && (c == ' ' || c == '\n' || c == '\r' || c == '\t'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberStart(char c) { return c == '-' || isDigit(c); }
bool isSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// ASCII other than controls, the quote and the backslash: bytes that stand for themselves. A
// table: strings are most of a text, and one look-up is the least that a byte can cost.
constexpr std::array<bool, 256> plainStringBytes = [] {
  std::array<bool, 256> plain{};
  for (std::size_t byte = 0x20; byte < 0x80; ++byte) plain[byte] = byte != '"' && byte != '\\';
  return plain;
}();
bool isPlainStringByte(char c) { return plainStringBytes[static_cast<unsigned char>(c)]; }

// Where a string's characters go, handed over as runs of the text's own bytes and, between runs,
// what its escapes stand for: nowhere (only the grammar counts), into the call's method (a
// std::string), or into a key's name.
struct Discard {
  void append(std::string_view) {}
};

// Nearly every key is one run of the text, kept as a view. Escapes make a copy of at most the
// longest call key's length and one byte more, which is then no call key.
struct KeyName {
  std::string_view name;
  std::size_t parts = 0;
  char kept[7] = {};  // "method" and one more

  void append(std::string_view part) {
    if (parts++ == 0) {
      name = part;
      return;
    }
    if (parts == 2) name = {kept, name.copy(kept, sizeof kept)};
    name = {kept, name.size() + part.copy(kept + name.size(), sizeof kept - name.size())};
  }
};

// The kinds of the open arrays and objects, a bit each (1 for an object): the 64 innermost in one
// word, the outer ones in whole words set aside. So the depth is bounded by the text's length
// alone, and only text nested deeper than 64 levels allocates.
struct Nesting {
  std::uint64_t innermost = 0;  // the innermost level lowest
  std::size_t depth = 0;
  std::vector<std::uint64_t> outer;

  void open(bool object) {
    if (depth++ % 64 == 0 && depth > 1) outer.push_back(innermost);
    innermost = innermost << 1 | (object ? 1u : 0u);
  }
  void close() {
    innermost >>= 1;
    if (--depth % 64 != 0 || depth == 0) return;
    innermost = outer.back();
    outer.pop_back();
  }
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
    const bool null = at_ != end_ && *at_ == 'n';
    if (!null && (at_ == end_ || *at_ != '{')) {
      const char* const type = typeHere();
      if (type) refuse(std::string("not a JSON object (the text holds ") + type + ")");
      return std::nullopt;
    }
    if (!(null ? literal("null") : object(call))) return std::nullopt;
    skipWhiteSpace();
    if (at_ == end_) return call;
    refuse(std::string("text after ") + (null ? "null" : "the JSON object") + " at byte " +
           position());
    return std::nullopt;
  }

 private:
  bool object(RemoteCall& call) {
    ++at_;
    skipWhiteSpace();
    if (take('}')) return true;
    for (const char* expected = "a key or '}'";; expected = "a key") {
      KeyName name;
      if (!memberName(name, expected) || !member(keyOf(name.name), call)) return false;
      skipWhiteSpace();
      if (take('}')) return true;
      if (!take(',')) return unexpected("',' or '}'");
      skipWhiteSpace();
    }
  }

  // Any value with everything nested in it, in one loop.
  bool value() {
    Nesting nesting;
    for (;;) {
      if (at_ != end_ && (*at_ == '{' || *at_ == '[')) {
        const bool object = *at_++ == '{';
        skipWhiteSpace();
        if (!take(object ? '}' : ']')) {
          nesting.open(object);
          if (object && !memberName(Discard{}, "a key or '}'")) return false;
          continue;  // to the first element
        }
      } else if (!scalar()) {
        return false;
      }
      // After a value: a comma leads to the next element, a bracket closes the innermost.
      for (;;) {
        if (nesting.depth == 0) return true;
        skipWhiteSpace();
        const bool object = (nesting.innermost & 1) != 0;
        if (take(',')) {
          skipWhiteSpace();
          if (object && !memberName(Discard{}, "a key")) return false;
          break;
        }
        if (!take(object ? '}' : ']')) return unexpected(object ? "',' or '}'" : "',' or ']'");
        nesting.close();
      }
    }
  }

  // A member's name and its colon, up to its value.
  template <class Sink>
  bool memberName(Sink&& name, const char* expected) {
    if (at_ == end_ || *at_ != '"') return unexpected(expected);
    if (!string(name)) return false;
    skipWhiteSpace();
    if (!take(':')) return unexpected("':'");
    skipWhiteSpace();
    return true;
  }

  // The value of a member of the top-level object, by its key's rule.
  bool member(Key key, RemoteCall& call) {
    if (at_ == end_) return unexpected("a value");
    const char first = *at_;
    if (first == 'n') return literal("null");  // absent: an earlier value stays
    switch (key) {
      case Key::id: {
        if (!isNumberStart(first)) return wrongType("\"id\"", "a whole number");
        const char* const start = at_;
        bool whole = false;
        if (!number(whole)) return false;
        const auto [end, status] = std::from_chars(start, at_, call.id);
        return (whole && status == std::errc() && end == at_) ||
               refuse("\"id\" is not a whole number in the 64-bit range");
      }
      case Key::method:
        if (first != '"') return wrongType("\"method\"", "a string");
        call.method.clear();
        return string(call.method);
      case Key::params:
        return first == '[' ? value() : wrongType("\"params\"", "an array");
      case Key::other:
        break;
    }
    return value();
  }

  bool scalar() {
    const char first = at_ == end_ ? '\0' : *at_;
    bool whole = false;
    switch (first) {
      case '"': return string(Discard{});
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return isNumberStart(first) ? number(whole) : unexpected("a value");
    }
  }

  template <class Sink>
  bool string(Sink&& sink) {
    const char* const start = at_++;
    for (const char* run = at_;;) {
      skipWhile(isPlainStringByte);
      if (at_ == end_) return syntaxError(start, "unterminated string");
      const auto byte = static_cast<unsigned char>(*at_);
      if (byte >= 0x80) {  // within the run
        const std::optional<Utf8Character> character = leadingUtf8Character(rest());
        if (!character) return syntaxError(start, "ill-formed UTF-8 in a string");
        at_ += character->length;
        continue;
      }
      sink.append(std::string_view(run, static_cast<std::size_t>(at_ - run)));
      if (byte == '"') return take('"');
      if (byte != '\\') return syntaxError(start, "control character in a string");
      if (!escape(start, sink)) return false;
      run = at_;
    }
  }

  // At a backslash in the string that starts at `start`. An unpaired surrogate escape stands for
  // U+FFFD: JSON allows it, and the text it stands for must be well-formed.
  template <class Sink>
  bool escape(const char* start, Sink& sink) {
    constexpr std::string_view letters = "\"\\/bfnrtu", meanings = "\"\\/\b\f\n\r\t";
    if (++at_ == end_) return syntaxError(start, "unterminated string");
    const std::size_t letter = letters.find(*at_);
    if (letter == std::string_view::npos) return syntaxError(start, "invalid escape");
    if (*at_++ != 'u') {
      sink.append(meanings.substr(letter, 1));
      return true;
    }
    std::uint32_t code = 0;
    if (!hexUnit(code)) return syntaxError(start, "'\\u' must be followed by 4 hex digits");
    const char* const next = at_;
    std::uint32_t low = 0;
    if (isHighSurrogate(code) && take('\\') && take('u') && hexUnit(low) && isSurrogate(low) &&
        !isHighSurrogate(low)) {
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    } else {
      at_ = next;  // what follows is read on its own, faults included
    }
    sink.append(utf8Of(isSurrogate(code) ? 0xFFFD : code).view());
    return true;
  }

  // Four hex digits; on a fault, stops at the byte that is none.
  bool hexUnit(std::uint32_t& unit) {
    const char* const start = at_;
    at_ = std::from_chars(at_, end_ - at_ < 4 ? end_ : at_ + 4, unit, 16).ptr;
    return at_ - start == 4;
  }

  // Any size: its value is looked at only for "id". `whole`: without fraction or exponent.
  bool number(bool& whole) {
    const char* const start = at_;
    const auto digits = [this] {
      const char* const first = at_;
      skipWhile(isDigit);
      return at_ != first;
    };
    take('-');
    bool complete = take('0') || digits();
    const bool fraction = complete && take('.');
    if (fraction) complete = digits();
    const bool exponent = complete && (take('e') || take('E'));
    if (exponent) {
      if (!take('+')) take('-');
      complete = digits();
    }
    whole = !fraction && !exponent;
    return complete || syntaxError(start, "invalid number");
  }

  bool literal(std::string_view word) {
    const char* const start = at_;
    at_ = std::mismatch(word.begin(), word.end(), at_, end_).second;
    return at_ == start + word.size() || syntaxError(start, "invalid literal");
  }

  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  void skipWhiteSpace() { skipWhile(isWhiteSpace); }

  // Past the bytes that `takes` takes, on copies of the members: a byte read through a char
  // pointer could be one of theirs, so a member would be written back at every byte.
  template <class Predicate>
  void skipWhile(Predicate takes) {
    const char* at = at_;
    const char* const end = end_;
    while (at != end && takes(*at)) ++at;
    at_ = at;
  }

  std::string_view rest() const { return {at_, static_cast<std::size_t>(end_ - at_)}; }

  // The type of the value that starts at at_ (not null), for a refusal that names it; nullptr,
  // with the text refused, where no value starts.
  const char* typeHere() {
    constexpr const char* types[] = {"an object", "an array",  "a string",
                                     "a boolean", "a boolean", "a number"};
    const std::size_t type = std::string_view("{[\"tf-0123456789").find(at_ == end_ ? '\0' : *at_);
    if (type != std::string_view::npos) return types[std::min<std::size_t>(type, 5)];
    unexpected("a value");
    return nullptr;
  }

  bool wrongType(const char* key, const char* expected) {
    const char* const type = typeHere();
    return type && refuse(std::string(key) + " is " + type + "; expected " + expected);
  }

  // The 1-based position of the byte at at_.
  std::string position() const { return std::to_string(at_ - begin_ + 1); }

  bool unexpected(const char* expected) {
    return syntaxError(nullptr, std::string("expected ") + expected);
  }

  // Quotes the page's bytes as they stand (the log line escapes them): the token from `token` to
  // the character at at_ (the end of a long token only), or that character alone, as unexpected.
  bool syntaxError(const char* token, const std::string& problem) {
    const std::optional<Utf8Character> character = leadingUtf8Character(rest());
    std::string_view bytes = rest().substr(0, at_ == end_ ? 0 : character ? character->length : 1);
    if (token) bytes = {token, static_cast<std::size_t>(at_ - token) + bytes.size()};
    std::string quote = "'";
    if (bytes.size() > 40) {  // enough to recognise the spot, short enough for a log line
      bytes.remove_prefix(bytes.size() - 40);
      // Not from the middle of a character.
      while (!bytes.empty() && (bytes.front() & 0xC0) == 0x80) bytes.remove_prefix(1);
      quote += "...";
    }
    (quote += bytes) += "'";
    std::string error = at_ == end_ ? "syntax error at the end of the text: "
                                    : "syntax error at byte " + position() + ": ";
    if (token) return refuse(error + problem + "; last read: " + quote);
    return refuse(error + (bytes.empty() ? "" : "unexpected " + quote + "; ") + problem);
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
  if (!text.empty()) return CallReader(text, error).read();
  error = "empty text";
  return std::nullopt;
}

std::string replyScript(std::int64_t id, std::string_view resultJson) {
  const std::string number = std::to_string(id);
  const std::string_view parts[] = {"window._rpc[",     number, "].resolve(",   resultJson,
                                    "); window._rpc[", number, "] = undefined"};
  // Built in place with one allocation: the reply runs once per remote call.
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string script;
  script.reserve(size);
  for (const std::string_view part : parts) script += part;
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
