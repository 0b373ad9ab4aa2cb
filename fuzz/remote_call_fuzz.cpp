// Fuzzes the reader of page messages. Beyond "no crash": error texts stay short, printable and
// well-formed UTF-8; white space around the text changes nothing; where nlohmann's own tree
// reader can judge the text (no repeated call keys), both reach the same verdict; and the text
// written into a log line stays one line that reads in its own order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/log.h"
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

// Written on its own, independently of the log's code: what must never stand raw in a log line.
bool breaksOrReordersLine(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
         code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

void checkLogLine(std::string_view message) {
  const std::string line = larkon::logLine(std::tm{}, message);
  check(!line.empty() && line.back() == '\n', "log line does not end in a line feed");
  std::string_view rest(line.data(), line.size() - 1);
  while (!rest.empty()) {
    const std::optional<larkon::Utf8Character> character = larkon::leadingUtf8Character(rest);
    check(character.has_value(), "log line is not well-formed UTF-8");
    check(!breaksOrReordersLine(character->code), "log line holds a raw control or bidirectional character");
    rest.remove_prefix(character->length);
  }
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

void compareWithTreeReader(std::string_view text, const std::optional<larkon::RemoteCall>& call) {
  // A raw NUL byte is never JSON, but the tree reader takes it for the end of the text; a
  // byte-order mark it skips.
  if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) {
    check(!call, "accepted a text with a NUL byte or a byte-order mark");
    return;
  }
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
  if (value.is_discarded()) {
    check(!call, "accepted a text that the tree reader refuses");
    return;
  }
  // The tree keeps one value per key: repeated keys are judged by the unit tests.
  for (const int count : callKeys) {
    if (count > 1) return;
  }
  check(sameVerdict(call, expectedCall(value)), "verdict differs from the tree reader's");
}

}  // namespace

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

  compareWithTreeReader(text, call);
  return 0;
}
