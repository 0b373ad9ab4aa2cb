// Fuzzes the reader of page messages. Beyond "no crash": error texts stay short, and the page
// bytes they quote are the page's own, where they say; white space around the text changes
// nothing; the verdict, id and method are those of a plain check of JSON's grammar with the call's
// rules, so every call that the grammar allows, with "id", "method" and "params" of the right
// types, is answered; they are also those of nlohmann's reader, on every input, once it is shown
// the two things JSON allows and it refuses in a form it takes; and a log line holds the text
// escaped by the log's rule, written here again from ICU's character data.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/log.h"
#include "base/log_escaped_ranges.h"
#include "base/text.h"
#include "window/remote_call.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "remote_call_fuzz: %s\n", what);
    std::abort();
  }
}

// Page bytes in an error text are the page's own: the character after "unexpected '" starts at
// the byte named, and a quoted token ("last read: '...'", its end only when long) ends with the
// character there, or with the text.
void checkErrorText(std::string_view text, std::string_view error) {
  check(!error.empty(), "refused without an error text");
  check(error.size() < 300, "error text too long: page content copied into it?");
  constexpr std::string_view atByte = "syntax error at byte ";
  constexpr std::string_view atEnd = "syntax error at the end of the text: ";
  std::size_t byte = text.size() + 1;  // 1-based; one beyond the text: at its end
  std::string_view rest;  // after the position, where page bytes may follow
  if (error.starts_with(atByte)) {
    const char* const digits = error.data() + atByte.size();
    const char* const end = error.data() + error.size();
    const auto [stop, status] = std::from_chars(digits, end, byte);
    check(status == std::errc() && end - stop >= 2 && stop[0] == ':' && stop[1] == ' ' &&
              byte >= 1 && byte <= text.size(),
          "the error's byte is not in the text");
    rest = error.substr(static_cast<std::size_t>(stop + 2 - error.data()));
  } else if (error.starts_with(atEnd)) {
    rest = error.substr(atEnd.size());
  } else {
    return;  // not the grammar: no page bytes
  }
  // Read from the front: the page's bytes come after the program's words and may look like them.
  constexpr std::string_view unexpected = "unexpected '";
  constexpr std::string_view lastRead = "; last read: '";
  if (rest.starts_with(unexpected)) {
    check(byte <= text.size() && rest.size() > unexpected.size() &&
              rest[unexpected.size()] == text[byte - 1],
          "the unexpected character is not the page's byte at the error's position");
  } else if (const std::size_t at = rest.find(lastRead); at != std::string_view::npos) {
    std::string_view quote = rest.substr(at + lastRead.size());
    check(quote.ends_with('\''), "quoted token without its closing quote");
    quote.remove_suffix(1);
    if (quote.starts_with("...")) quote.remove_prefix(3);  // no token starts with a dot
    check(quote.size() <= 40, "quoted token too long");
    bool found = false;
    const std::size_t last = std::min(byte + 3, text.size());
    for (std::size_t end = std::min(byte, text.size()); end <= last; ++end) {
      found = found || text.substr(0, end).ends_with(quote);
    }
    check(found, "the quoted token is not the page's bytes up to the error's position");
  }
}

void appendByteEscapes(std::string& out, std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xf];
  }
}

// The log's rule from ICU's data: the characters of general category Cc, Cf, Zl and Zp escaped,
// line feed, carriage return and tab by name, the others and ill-formed bytes byte by byte, and
// the backslash doubled.
std::string escapedByTheRule(std::string_view text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    const std::int32_t start = at;
    UChar32 code = 0;
    U8_NEXT(bytes, at, length, code);
    const std::string_view sequence = text.substr(static_cast<std::size_t>(start),
                                                  static_cast<std::size_t>(at - start));
    if (code == '\\') {
      out += "\\\\";
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code < 0) {
      appendByteEscapes(out, sequence);
    } else {
      switch (u_charType(code)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
          appendByteEscapes(out, sequence);
          break;
        default:
          out += sequence;
      }
    }
  }
  return out;
}

void checkLogLine(std::string_view message) {
  const std::string line = larkon::logLine(std::tm{}, message);
  constexpr std::size_t stamp = 20;  // "YYYY/MM/DD hh:mm:ss "
  check(line.size() > stamp && line.back() == '\n', "log line does not end in a line feed");
  check(line.substr(stamp, line.size() - stamp - 1) == escapedByTheRule(message),
        "log line differs from the text escaped by the rule (Cc, Cf, Zl, Zp, backslash)");
}

void checkReplyScript(std::int64_t id) {
  const std::string script = larkon::replyScript(id, "null");
  const std::string slot = "window._rpc[" + std::to_string(id) + "]";
  check(script == slot + ".resolve(null); " + slot + " = undefined", "reply script");
}

bool sameVerdict(const std::optional<larkon::RemoteCall>& a,
                 const std::optional<larkon::RemoteCall>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->id == b->id && a->method == b->method);
}

enum CallKey { idKey, methodKey, paramsKey, otherKey };

CallKey callKey(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "id") return idKey;
  if (lower == "method") return methodKey;
  if (lower == "params") return paramsKey;
  return otherKey;
}

enum class Kind { null, boolean, number, string, array, object };

struct Member {
  std::string key;
  Kind kind = Kind::null;
  std::string text;  // a number's token, a string's characters
};

// JSON's grammar (RFC 8259) read plainly, by recursive descent: one value between white space,
// text in well-formed UTF-8. Strings are decoded, an unpaired surrogate escape as U+FFFD; numbers
// of any size are taken. Keeps the members of a top-level object.
// The four hexadecimal digits at `at` as a UTF-16 unit, if they are there.
std::optional<std::uint32_t> hexUnitAt(std::string_view text, std::size_t at) {
  if (text.size() < at || text.size() - at < 4) return std::nullopt;
  std::uint32_t unit = 0;
  const auto [end, status] = std::from_chars(text.data() + at, text.data() + at + 4, unit, 16);
  if (status != std::errc() || end != text.data() + at + 4) return std::nullopt;
  return unit;
}

class GrammarCheck {
 public:
  explicit GrammarCheck(std::string_view text) : text_(text) {}

  bool tooDeep = false;  // nesting beyond what this check recurses into: no verdict

  bool read(Kind& kind, std::vector<Member>& members) {
    whiteSpace();
    std::string scalar;
    if (!value(0, kind, scalar, &members)) return false;
    whiteSpace();
    return at_ == text_.size();
  }

 private:
  bool value(int depth, Kind& kind, std::string& scalar, std::vector<Member>* members) {
    if (depth > 5000) {
      tooDeep = true;
      return false;
    }
    if (take('{')) {
      kind = Kind::object;
      whiteSpace();
      if (take('}')) return true;
      do {
        whiteSpace();
        Member member;
        if (!string(member.key)) return false;
        whiteSpace();
        if (!take(':')) return false;
        whiteSpace();
        if (!value(depth + 1, member.kind, member.text, nullptr)) return false;
        if (members) members->push_back(std::move(member));
        whiteSpace();
      } while (take(','));
      return take('}');
    }
    if (take('[')) {
      kind = Kind::array;
      whiteSpace();
      if (take(']')) return true;
      do {
        whiteSpace();
        Kind element = Kind::null;
        std::string ignored;
        if (!value(depth + 1, element, ignored, nullptr)) return false;
        whiteSpace();
      } while (take(','));
      return take(']');
    }
    if (at_ < text_.size() && text_[at_] == '"') {
      kind = Kind::string;
      return string(scalar);
    }
    if (word("true") || word("false")) {
      kind = Kind::boolean;
      return true;
    }
    if (word("null")) {
      kind = Kind::null;
      return true;
    }
    kind = Kind::number;
    return number(scalar);
  }

  bool string(std::string& out) {
    if (!take('"')) return false;
    for (;;) {
      if (at_ == text_.size()) return false;
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte == '"') {
        ++at_;
        return true;
      }
      if (byte < 0x20) return false;
      if (byte != '\\') {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data());
        auto at = static_cast<std::int32_t>(at_);
        UChar32 code = 0;
        U8_NEXT(bytes, at, static_cast<std::int32_t>(text_.size()), code);
        if (code < 0) return false;
        out.append(text_.substr(at_, static_cast<std::size_t>(at) - at_));
        at_ = static_cast<std::size_t>(at);
        continue;
      }
      ++at_;
      if (at_ == text_.size()) return false;
      const char escape = text_[at_++];
      switch (escape) {
        case '"': out += '"'; continue;
        case '\\': out += '\\'; continue;
        case '/': out += '/'; continue;
        case 'b': out += '\b'; continue;
        case 'f': out += '\f'; continue;
        case 'n': out += '\n'; continue;
        case 'r': out += '\r'; continue;
        case 't': out += '\t'; continue;
        case 'u': break;
        default: return false;
      }
      std::optional<std::uint32_t> unit = hexUnit();
      if (!unit) return false;
      UChar32 code = static_cast<UChar32>(*unit);
      if (U16_IS_LEAD(*unit) && text_.substr(at_).starts_with("\\u")) {
        const std::size_t afterLead = at_;
        at_ += 2;
        const std::optional<std::uint32_t> trail = hexUnit();
        if (trail && U16_IS_TRAIL(*trail)) {
          code = U16_GET_SUPPLEMENTARY(*unit, *trail);
        } else {
          at_ = afterLead;  // read on its own
        }
      }
      if (U_IS_SURROGATE(code)) code = 0xFFFD;
      char encoded[4];
      std::int32_t length = 0;
      U8_APPEND_UNSAFE(encoded, length, code);
      out.append(encoded, static_cast<std::size_t>(length));
    }
  }

  std::optional<std::uint32_t> hexUnit() {
    const std::optional<std::uint32_t> unit = hexUnitAt(text_, at_);
    if (unit) at_ += 4;
    return unit;
  }

  bool number(std::string& token) {
    const std::size_t start = at_;
    take('-');
    if (!take('0')) {
      if (digits() == 0) return false;
    }
    if (take('.') && digits() == 0) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (digits() == 0) return false;
    }
    token = text_.substr(start, at_ - start);
    return true;
  }

  std::size_t digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ - start;
  }

  bool word(std::string_view expected) {
    if (!text_.substr(at_).starts_with(expected)) return false;
    at_ += expected.size();
    return true;
  }

  bool take(char c) {
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  void whiteSpace() {
    while (at_ < text_.size() && std::string_view(" \t\n\r").find(text_[at_]) != std::string_view::npos) {
      ++at_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The call's rules on what the grammar check read: null is a call with id 0; in an object, null
// counts as absent, "id" is a number without fraction or exponent in the signed 64-bit range,
// "method" a string, "params" an array.
std::optional<larkon::RemoteCall> callByTheRules(Kind kind, const std::vector<Member>& members) {
  if (kind == Kind::null) return larkon::RemoteCall{};
  if (kind != Kind::object) return std::nullopt;
  larkon::RemoteCall call;
  for (const Member& member : members) {
    if (member.kind == Kind::null) continue;
    switch (callKey(member.key)) {
      case idKey: {
        if (member.kind != Kind::number ||
            member.text.find_first_of(".eE") != std::string::npos) {
          return std::nullopt;
        }
        const char* end = member.text.data() + member.text.size();
        const auto [stop, status] = std::from_chars(member.text.data(), end, call.id);
        if (status != std::errc() || stop != end) return std::nullopt;
        break;
      }
      case methodKey:
        if (member.kind != Kind::string) return std::nullopt;
        call.method = member.text;
        break;
      case paramsKey:
        if (member.kind != Kind::array) return std::nullopt;
        break;
      case otherKey:
        break;
    }
  }
  return call;
}

void compareWithGrammar(std::string_view text, const std::optional<larkon::RemoteCall>& call) {
  GrammarCheck grammar(text);
  Kind kind = Kind::null;
  std::vector<Member> members;
  if (!grammar.read(kind, members)) {
    if (!grammar.tooDeep) check(!call, "accepted a text that JSON's grammar does not allow");
    return;
  }
  check(sameVerdict(call, callByTheRules(kind, members)),
        "verdict, id or method differs from the grammar check's");
}

// The call's rules on nlohmann's reading, event by event: it keeps no tree, so repeated keys
// count in their order and no depth is too deep.
class RulesOnEvents : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<larkon::RemoteCall> call() const {
    if (top_ == Kind::null) return larkon::RemoteCall{};
    if (top_ != Kind::object || refused_) return std::nullopt;
    return call_;
  }

  bool null() override { return value(Kind::null); }
  bool boolean(bool) override { return value(Kind::boolean); }
  bool number_integer(std::int64_t id) override { return value(Kind::number, id); }
  bool number_unsigned(std::uint64_t id) override {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (id > largest) return value(Kind::number);
    return value(Kind::number, static_cast<std::int64_t>(id));
  }
  bool number_float(double, const std::string&) override { return value(Kind::number); }
  bool string(std::string& text) override { return value(Kind::string, std::nullopt, &text); }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(Kind::object); }
  bool key(std::string& name) override {
    if (depth_ == 1) key_ = callKey(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Kind::array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // `id`: the value of a whole number in the signed 64-bit range; `text`: a string's.
  bool value(Kind kind, std::optional<std::int64_t> id = std::nullopt, const std::string* text = nullptr) {
    if (depth_ == 0) top_ = kind;
    if (depth_ != 1 || top_ != Kind::object || kind == Kind::null) return true;
    switch (key_) {
      case idKey:
        if (id) call_.id = *id;
        refused_ = refused_ || !id;
        break;
      case methodKey:
        if (kind == Kind::string) call_.method = *text;
        refused_ = refused_ || kind != Kind::string;
        break;
      case paramsKey:
        refused_ = refused_ || kind != Kind::array;
        break;
      case otherKey:
        break;
    }
    return true;
  }

  bool open(Kind kind) {
    value(kind);
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  Kind top_ = Kind::null;
  int depth_ = 0;
  CallKey key_ = otherKey;
  larkon::RemoteCall call_;
  bool refused_ = false;
};

// The text with what JSON allows and nlohmann's reader refuses put in a form that it takes and
// that reads alike for the call: an unpaired surrogate escape as "\uFFFD", the character read for
// it; a number that could lie beyond a double (a fraction, an exponent or more than 19 digits) as
// -0e0, which is no whole number in the 64-bit range either. A pass over the tokens alone, which
// reads as nlohmann's reader up to a text's first fault and changes nothing at that fault: a text
// that is no JSON stays none.
std::string inNlohmannsReach(std::string_view text) {
  std::string out;
  const auto escapedUnitAt = [&](std::size_t at) -> std::optional<std::uint32_t> {
    if (text.size() < at + 2 || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    return hexUnitAt(text, at + 2);
  };
  const auto digitsFrom = [&](std::size_t at) {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at;
  };
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '"') {
      out += text[at++];
      while (at < text.size() && text[at] != '"') {
        const std::optional<std::uint32_t> unit = escapedUnitAt(at);
        if (unit && U16_IS_LEAD(*unit)) {
          const std::optional<std::uint32_t> next = escapedUnitAt(at + 6);
          if (next && U16_IS_TRAIL(*next)) {
            out += text.substr(at, 12);
            at += 12;
            continue;
          }
        }
        if (unit && U_IS_SURROGATE(*unit)) {
          out += "\\uFFFD";
          at += 6;
        } else {
          const std::size_t length = text[at] == '\\' && at + 1 < text.size() ? 2 : 1;
          out += text.substr(at, length);
          at += length;
        }
      }
      if (at < text.size()) out += text[at++];
      continue;
    }
    const std::size_t start = at;
    std::size_t end = at + (text[at] == '-' ? 1 : 0);
    if (end < text.size() && text[end] == '0') {
      ++end;
    } else if (end < text.size() && text[end] >= '1' && text[end] <= '9') {
      end = digitsFrom(end);
    } else {
      out += text[at++];  // no number here
      continue;
    }
    const std::size_t integerDigits = end - start - (text[start] == '-' ? 1 : 0);
    bool whole = true;
    if (end + 1 < text.size() && text[end] == '.' && digitsFrom(end + 1) > end + 1) {
      end = digitsFrom(end + 1);
      whole = false;
    }
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
      std::size_t digits = end + 1;
      if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
      if (digitsFrom(digits) > digits) {
        end = digitsFrom(digits);
        whole = false;
      }
    }
    if (whole && integerDigits <= 19) {
      out += text.substr(start, end - start);
    } else {
      // Begins with a minus sign, so that it never joins a number before it, and ends with an
      // exponent, so that whatever follows it is a fault if it was one after the number.
      out += "-0e0";
    }
    at = end;
  }
  return out;
}

// nlohmann's verdict, id and method, on every input. Where it takes more than JSON allows, JSON's
// grammar decides: a raw NUL byte (a control character: no place in JSON takes it) is for
// nlohmann's reader the end of the text, and it skips a byte-order mark.
void compareWithNlohmann(std::string_view text, const std::optional<larkon::RemoteCall>& call) {
  std::optional<larkon::RemoteCall> expected;
  if (text.find('\0') == std::string_view::npos && !text.starts_with("\xEF\xBB\xBF")) {
    const std::string reachable = inNlohmannsReach(text);
    RulesOnEvents rules;
    if (nlohmann::json::sax_parse(reachable, &rules, nlohmann::json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false)) {
      expected = rules.call();
    }
  }
  check(sameVerdict(call, expected), "verdict, id or method differs from nlohmann's reader's");
}

}  // namespace

// The rule's table and ICU's data must be of one Unicode version for the log check to hold.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UVersionInfo icu;
  UVersionInfo table;
  u_getUnicodeVersion(icu);
  u_versionFromString(table, std::string(larkon::logEscapedUnicodeVersion).c_str());
  if (std::memcmp(icu, table, sizeof icu) != 0) {
    char icuText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(icu, icuText);
    std::fprintf(stderr, "remote_call_fuzz: ICU has Unicode %s, the log's table %s\n", icuText,
                 std::string(larkon::logEscapedUnicodeVersion).c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<larkon::RemoteCall> call = larkon::readRemoteCall(text, error);
  if (call) {
    checkReplyScript(call->id);
  } else {
    checkErrorText(text, error);
    checkLogLine("invalid RPC message: " + error);
  }
  checkLogLine(text);  // page content quoted as it stands

  const std::string padded = " \t\r\n" + std::string(text) + "\n\r\t ";
  std::string paddedError;
  check(sameVerdict(call, larkon::readRemoteCall(padded, paddedError)),
        "white space around the text changes the verdict");

  compareWithGrammar(text, call);
  compareWithNlohmann(text, call);
  return 0;
}
