#include "window/remote_call.h"

#include <cstddef>
#include <iterator>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/log.h"

namespace larkon {

namespace {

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
  return readJsonCall(text, error);
}

std::string replyScript(std::int64_t id, std::string_view resultJson) {
  const std::string number = std::to_string(id);
  std::string script = "window._rpc[" + number + "].resolve(";
  script += resultJson;
  script += "); window._rpc[" + number + "] = undefined";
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
std::string describeReaderError(std::size_t position, const std::string& lastToken,
                                const nlohmann::json::exception& failure, std::string_view text);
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
};

std::optional<RemoteCall> readJsonCall(std::string_view text, std::string& error) {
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
    error = reader.error().empty() ? "unreadable text" : reader.error();
    return std::nullopt;
  }
  return reader.call();
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerCase) {
  if (text.size() != lowerCase.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lowerAscii(text[i]) != lowerCase[i]) return false;
  }
  return true;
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

// Length of the well-formed UTF-8 sequence at the start of the text, 0 when there is none.
std::size_t wellFormedUtf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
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
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The end of a token (where the reader stopped), quoted; control characters and bytes that are
// not well-formed UTF-8 are written as \xNN.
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
  static constexpr char digits[] = "0123456789abcdef";
  while (!token.empty()) {
    const auto byte = static_cast<unsigned char>(token.front());
    std::size_t length = wellFormedUtf8Length(token);
    if (length == 0 || byte < 0x20 || byte == 0x7f) {
      quoted += "\\x";
      quoted += digits[byte >> 4];
      quoted += digits[byte & 0xf];
      length = 1;
    } else {
      quoted += token.substr(0, length);
    }
    token.remove_prefix(length);
  }
  quoted += "'";
  return quoted;
}

// nlohmann's message reads "[json.exception.parse_error.101] parse error at line 1, column 5:
// syntax error while parsing value - invalid literal; last read: '<token>'; expected ...", where
// the token may be page content of any length: keep the part after " - " and quote the token short.
std::string describeReaderError(std::size_t position, const std::string& lastToken,
                                const nlohmann::json::exception& failure, std::string_view text) {
  const std::string where =
      position > text.size() ? "at the end of the text" : "at byte " + std::to_string(position);
  // The reader stops at a NUL byte as if the text ended there.
  if (position >= 1 && position <= text.size() && text[position - 1] == '\0') {
    return "syntax error " + where + ": unexpected NUL byte";
  }
  constexpr int numberOverflow = 406;
  if (failure.id == numberOverflow) return "number out of range " + where + ": " + quoteToken(lastToken);

  const std::string_view message = failure.what();
  const std::size_t dash = message.find(" - ");
  const std::string_view detail = dash == std::string_view::npos ? message : message.substr(dash + 3);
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

}  // namespace

}  // namespace larkon
