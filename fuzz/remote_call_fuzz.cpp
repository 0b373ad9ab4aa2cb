// Fuzzes the reader of page messages. Beyond "no crash": error texts stay short, printable and
// well-formed UTF-8; white space around the text changes nothing; the verdict, id and method are
// those of a plain check of JSON's grammar with the call's rules, so every call that the grammar
// allows, with "id", "method" and "params" of the right types, is answered; where nlohmann's own
// tree reader can judge the text (no repeated call keys), it agrees; and a log line holds the text
// escaped by the log's rule, written here again from ICU's character data.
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

void checkErrorText(const std::string& error) {
  check(!error.empty(), "refused without an error text");
  check(error.size() < 300, "error text too long: page content copied into it?");
  for (const char c : error) {
    const auto byte = static_cast<unsigned char>(c);
    check(byte >= 0x20 && byte != 0x7f, "control character in the error text");
  }
  check(larkon::utf8FromUtf16(larkon::utf16FromUtf8(error)) == error,
        "error text is not well-formed UTF-8");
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
// line feed, carriage return and tab by name, the others and ill-formed bytes byte by byte.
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
    if (code == '\n') {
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
        "log line differs from the text escaped by the rule (Cc, Cf, Zl, Zp)");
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
    if (text_.size() - at_ < 4) return std::nullopt;
    std::uint32_t unit = 0;
    const auto [end, status] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, unit, 16);
    if (status != std::errc() || end != text_.data() + at_ + 4) return std::nullopt;
    at_ += 4;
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

// The call that the tree reader's result describes; nullopt when it is no remote call.
std::optional<larkon::RemoteCall> expectedCall(const nlohmann::json& value) {
  if (value.is_null()) return larkon::RemoteCall{};
  if (!value.is_object()) return std::nullopt;
  larkon::RemoteCall call;
  for (const auto& [name, member] : value.items()) {
    if (member.is_null()) continue;
    switch (callKey(name)) {
      case idKey:
        if (!member.is_number_integer()) return std::nullopt;
        if (member.is_number_unsigned() &&
            member.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return std::nullopt;
        }
        call.id = member.get<std::int64_t>();
        break;
      case methodKey:
        if (!member.is_string()) return std::nullopt;
        call.method = member.get<std::string>();
        break;
      case paramsKey:
        if (!member.is_array()) return std::nullopt;
        break;
      case otherKey:
        break;
    }
  }
  return call;
}

// The tree reader refuses some texts that JSON allows (unpaired surrogate escapes, numbers beyond
// a double): it is asked only about the texts it takes.
void compareWithTreeReader(std::string_view text, const std::optional<larkon::RemoteCall>& call) {
  // The tree reader takes a raw NUL byte for the end of the text and skips a byte-order mark.
  if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) return;
  int callKeys[otherKey] = {};
  const auto countCallKeys = [&](int depth, nlohmann::json::parse_event_t event,
                                 nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1) {
      const CallKey key = callKey(parsed.get<std::string>());
      if (key != otherKey) ++callKeys[key];
    }
    return true;
  };
  const nlohmann::json value =
      nlohmann::json::parse(text.begin(), text.end(), countCallKeys, /*allow_exceptions=*/false);
  if (value.is_discarded()) return;
  // The tree keeps one value per key: repeated keys are judged by the grammar check.
  for (const int count : callKeys) {
    if (count > 1) return;
  }
  check(sameVerdict(call, expectedCall(value)), "verdict differs from the tree reader's");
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
    checkErrorText(error);
    checkLogLine("invalid RPC message: " + error);
  }
  checkLogLine(text);  // page content quoted as it stands

  const std::string padded = " \t\r\n" + std::string(text) + "\n\r\t ";
  std::string paddedError;
  check(sameVerdict(call, larkon::readRemoteCall(padded, paddedError)),
        "white space around the text changes the verdict");

  compareWithGrammar(text, call);
  compareWithTreeReader(text, call);
  return 0;
}
