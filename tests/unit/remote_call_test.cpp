#include "window/remote_call.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ctime>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "base/log.h"

namespace larkon {
namespace {

using namespace std::string_literals;

constexpr std::int64_t largestId = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t smallestId = std::numeric_limits<std::int64_t>::min();

std::string paramsNestedArrays(std::size_t depth) {
  return "{\"id\":11,\"params\":[" + std::string(depth, '[') + std::string(depth, ']') + "]}";
}

std::string unknownKeyNestedObjects(std::size_t depth) {
  std::string text = "{\"x\":";
  for (std::size_t i = 0; i < depth; ++i) text += "{\"id\":";
  text += "\"inner\"" + std::string(depth, '}') + ",\"id\":12}";
  return text;
}

// About 4 MB of every kind of value, then a 1 MB string.
std::string multiMegabyteParams() {
  std::string text = "{\"id\":13,\"method\":\"bulk\",\"params\":[";
  for (int i = 0; i < 100000; ++i) text += "{\"k\":[1,-2.5e-3,true,null,\"value\"]},";
  text += '"';
  text.append(1 << 20, 'x');
  text += "\"]}";
  return text;
}

// Reads a copy of exactly the text's size: the sanitizers then see a byte read past its end,
// which a std::string's terminating NUL would hide.
std::optional<RemoteCall> readExactly(std::string_view text, std::string& error) {
  const std::vector<char> copy(text.begin(), text.end());
  return readRemoteCall(std::string_view(copy.data(), copy.size()), error);
}

struct AcceptedCase {
  const char* name;
  std::string text;
  std::int64_t id;
  std::string method;
};

// Rows may hold megabytes: print only their names.
void PrintTo(const AcceptedCase& row, std::ostream* out) { *out << row.name; }

const std::vector<AcceptedCase> acceptedCases = {
    {"TypicalCall", R"({"id":7,"method":"echo","params":[1,"two",null]})", 7, "echo"},
    {"NegativeId", R"({"id":-3})", -3, ""},
    {"LargestId", R"({"id":9223372036854775807})", largestId, ""},
    {"SmallestId", R"({"id":-9223372036854775808})", smallestId, ""},
    {"MinusZeroIsZero", R"({"id":-0,"method":"m"})", 0, "m"},
    {"NullText", "null", 0, ""},
    {"NullTextWithWhiteSpace", " \t\r\nnull \n", 0, ""},
    {"EmptyObject", "{}", 0, ""},
    {"MethodAlone", R"({"method":"x"})", 0, "x"},
    {"UpperCaseId", R"({"ID":5})", 5, ""},
    {"MixedCaseKeys", R"({"Id":6,"METHOD":"m","pArAmS":[]})", 6, "m"},
    {"KeyWrittenWithEscapes", R"({"\u0069\u0044":14})", 14, ""},
    {"LongKeysWithEscapesAreNoCallKeys",
     R"({"method\u0020\u0041\u0042\u0043\u0044\u0045\u0046":{},"\u0069\u0064\u0069\u0064":"s","id":15})", 15,
     ""},
    {"NullsCountAsAbsent", R"({"id":null,"method":null,"params":null})", 0, ""},
    {"NullKeepsEarlierValue", R"({"id":4,"method":"a","ID":null,"Method":null})", 4, "a"},
    {"LaterValueWins", R"({"id":1,"method":"a","params":[],"Id":2,"METHOD":"b","params":[1]})", 2,
     "b"},
    {"ParamsOfEveryKind",
     R"({"id":3,"params":[0,-1,2.5e-3,1E+2,"s",true,false,null,{},[],{"a":[1,{"b":null}]}]})", 3,
     ""},
    // Keys inside nested values are not the call's keys, whatever they hold.
    {"UnknownKeysWithAnyValues",
     R"({"x":{"id":"no","method":1,"params":{}},"y":[{"id":6,"method":"n"}],"z":1.5,"w":"s","v":true,"u":null})",
     0, ""},
    {"KeysAfterNestedValues", R"({"x":{"a":[{"b":[]}]},"params":[[],{"id":1}],"id":9,"method":"m"})",
     9, "m"},
    {"WhiteSpaceEverywhere", " \n\t\r{ \"id\" :\n8 ,\t\"method\" : \"m\" , \"params\" : [ 1 , 2 ] }\r\n ",
     8, "m"},
    {"StringEscapes", R"({"method":"q\"b\\s\/\b\f\n\r\tA\u0041\u0000z"})", 0,
     "q\"b\\s/\b\f\n\r\tAA\0z"s},
    {"CyrillicAndEmoji", R"({"method":"Привет 😀 \u043f\ud83d\ude00"})", 0, "Привет 😀 п😀"},
    // The exact value, not the nearest double (1234567890123456768).
    {"NineteenDigitId", R"({"id":1234567890123456789})", 1234567890123456789, ""},
    {"NegativeNineteenDigitId", R"({"id":-1234567890123456789})", -1234567890123456789, ""},
    // A page's JSON.stringify writes an unpaired surrogate for text cut inside an emoji; where no
    // key's rule looks, only the grammar counts, and the method reads it as U+FFFD.
    {"UnpairedHighSurrogateInMethod", R"({"id":1,"method":"a\uD83Db"})", 1, "a\uFFFDb"},
    {"UnpairedLowSurrogateInMethod", R"({"method":"\ude00"})", 0, "\uFFFD"},
    {"HighSurrogateBeforeAPair", R"({"method":"\uD83D\uD83D\uDE00\uDBFF"})", 0, "\uFFFD😀\uFFFD"},
    {"HighSurrogateBeforeAnEscapedLetter", R"({"method":"\uD800\u0041\n"})", 0, "\uFFFDA\n"},
    {"UnpairedSurrogatesInParams", R"({"id":2,"params":["\uD83D","x\uDC00",{"\uDFFF":"\uD800"}]})",
     2, ""},
    {"UnpairedSurrogatesInAnIgnoredKey", R"({"\uD83D":"\uDE00\uD83D","id":3})", 3, ""},
    {"NumbersBeyondDoubleInParams", R"({"id":4,"params":[1e400,-1E+999,1.5e309,[2e400]]})", 4, ""},
    // The largest double has 309 digits: these are just beyond it.
    {"IntegersOf309DigitsInParams",
     "{\"id\":5,\"params\":[" + std::string(309, '9') + ",-" + std::string(309, '9') + "]}", 5, ""},
    {"IntegerOf400DigitsInParams", "{\"id\":5,\"params\":[" + std::string(400, '9') + "]}", 5, ""},
    {"NumberBeyondDoubleInAnIgnoredKey", R"({"x":{"y":-1e400},"z":1e400,"id":6,"method":"m"})", 6,
     "m"},
    {"EveryKindAtOnce", R"({"params":["\uDC00",1e400],"method":"\uD83D","w":9e999,"id":-7})", -7,
     "\uFFFD"},
};

class ReadRemoteCallAccepts : public testing::TestWithParam<AcceptedCase> {};

TEST_P(ReadRemoteCallAccepts, IdAndMethod) {
  const AcceptedCase& row = GetParam();
  std::string error;
  const std::optional<RemoteCall> call = readExactly(row.text, error);
  ASSERT_TRUE(call.has_value()) << error;
  EXPECT_EQ(call->id, row.id);
  EXPECT_EQ(call->method, row.method);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadRemoteCallAccepts, testing::ValuesIn(acceptedCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Built inside the test: every test process would otherwise build megabytes at start-up.
TEST(ReadRemoteCallAccepts, DeepAndLargeInputs) {
  const struct {
    const char* name;
    std::string (*makeText)();
    std::int64_t id;
    const char* method;
  } rows[] = {
      {"params nested 100,000 deep", [] { return paramsNestedArrays(100000); }, 11, ""},
      {"unknown key nested 100,000 deep", [] { return unknownKeyNestedObjects(100000); }, 12, ""},
      {"multi-megabyte params", &multiMegabyteParams, 13, "bulk"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    const std::optional<RemoteCall> call = readExactly(row.makeText(), error);
    ASSERT_TRUE(call.has_value()) << error;
    EXPECT_EQ(call->id, row.id);
    EXPECT_EQ(call->method, row.method);
  }
}

// The kinds of the open arrays and objects are kept a bit per level in 64-bit words: each closing
// bracket must match its own opening one, also at the words' edges.
TEST(ReadRemoteCall, BracketsMatchAtEveryDepth) {
  constexpr std::size_t depth = 200;
  const auto isObject = [](std::size_t level) { return level % 3 != 1; };
  const auto text = [&](std::size_t wrongAt) {
    std::string opened;
    std::string closed;
    for (std::size_t level = 0; level < depth; ++level) opened += isObject(level) ? "{\"k\":" : "[";
    for (std::size_t level = depth; level-- > 0;) closed += isObject(level) != (level == wrongAt) ? '}' : ']';
    return "{\"id\":1,\"params\":[" + opened + "0" + closed + "]}";
  };
  std::string error;
  EXPECT_TRUE(readRemoteCall(text(depth), error).has_value()) << error;
  // params itself is the first level: 63 and 64 are the first word's edge.
  for (const std::size_t wrongAt : {0u, 1u, 62u, 63u, 64u, 65u, 126u, 127u, 128u, 199u}) {
    SCOPED_TRACE(wrongAt);
    EXPECT_FALSE(readRemoteCall(text(wrongAt), error).has_value());
    EXPECT_NE(error.find(isObject(wrongAt) ? "expected ',' or '}'" : "expected ',' or ']'"),
              std::string::npos)
        << error;
  }
}

struct RefusedCase {
  const char* name;
  std::string text;
  std::string errorMentions;  // a part of the error text
};

void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }

const char* const idRange = "\"id\" is not a whole number in the 64-bit range";

const std::vector<RefusedCase> refusedCases = {
    {"EmptyText", "", "empty text"},
    {"WhiteSpaceOnly", " \r\n\t", "at the end of the text"},
    {"Words", "hello world", "syntax error at byte 1"},
    {"JsonArray", "[1,2]", "not a JSON object (the text holds an array)"},
    {"BareNumber", "5", "not a JSON object"},
    {"BareString", R"("{}")", "not a JSON object"},
    {"BareTrue", "true", "not a JSON object"},
    {"IdAsString", R"({"id":"5"})", "\"id\" is a string"},
    {"IdFraction", R"({"id":1.5})", idRange},
    {"IdWholeFraction", R"({"id":1.0})", idRange},
    {"IdExponent", R"({"id":1e3})", idRange},
    {"IdMinusZeroFraction", R"({"id":-0.0})", idRange},
    {"IdOneBeyondLargest", R"({"id":9223372036854775808})", idRange},
    {"IdOneBeyondSmallest", R"({"id":-9223372036854775809})", idRange},
    {"IdBeyondUnsigned64", R"({"id":18446744073709551616})", idRange},
    {"IdBoolean", R"({"id":true})", "\"id\" is a boolean"},
    {"IdObject", R"({"id":{}})", "\"id\" is an object"},
    {"IdArray", R"({"id":[1]})", "\"id\" is an array"},
    {"UpperCaseIdAsString", R"({"ID":"5"})", "\"id\" is a string"},
    {"WrongIdAfterValidOne", R"({"id":1,"Id":"1"})", "\"id\""},
    {"MethodNumber", R"({"method":5})", "\"method\" is a number; expected a string"},
    {"MethodObject", R"({"method":{}})", "\"method\" is an object"},
    {"ParamsObject", R"({"params":{}})", "\"params\" is an object"},
    {"ParamsString", R"({"params":"[]"})", "\"params\" is a string"},
    {"ParamsNumber", R"({"params":1})", "\"params\""},
    {"ParamsBoolean", R"({"PARAMS":false})", "\"params\""},
    {"SecondValueAfterObject", R"({"id":1} {"id":2})", "text after the JSON object at byte 10"},
    {"SecondValueAfterNull", "null null", "text after null at byte 6"},
    {"GarbageAfterObject", "{}x", "text after the JSON object at byte 3"},
    {"ExtraClosingBrace", "{}}", "text after the JSON object"},
    // A NUL byte is no end of the text.
    {"NulAfterObject", "{} \0{\"id\":1}"s, "text after the JSON object at byte 4"},
    {"NulAfterNull", "null\0"s, "text after null at byte 5"},
    {"NulInsideObject", "{\"id\":1\0}"s, "syntax error at byte 8: unexpected '\0'; expected ',' or '}'"s},
    {"ByteOrderMark", "\xEF\xBB\xBF{}", "syntax error at byte 1: unexpected '\xEF\xBB\xBF'; expected a value"},
    {"BlockComment", R"({"id":1/* c */})", "syntax error"},
    {"LineComment", "{\"id\":1}// c", "text after the JSON object"},
    {"TrailingCommaInObject", R"({"id":1,})", "syntax error at byte 9: unexpected '}'"},
    {"TrailingCommaInParams", R"({"params":[1,]})", "syntax error at byte 14: unexpected ']'"},
    {"NaN", R"({"params":[NaN]})", "syntax error at byte 12: unexpected 'N'; expected a value"},
    {"Infinity", R"({"params":[-Infinity]})", "syntax error at byte 13: invalid number; last read: '-I'"},
    {"BrokenLiteral", R"({"params":[tru]})", "syntax error at byte 15: invalid literal; last read: 'tru]'"},
    {"LiteralCutByTheEnd", R"({"x":nul)", "syntax error at the end of the text: invalid literal; last read: 'nul'"},
    {"SingleQuotes", "{'id':1}", "syntax error"},
    {"UnquotedKey", "{id:1}", "syntax error"},
    {"LeadingZero", R"({"id":01})", "syntax error"},
    {"PlusSign", R"({"id":+1})", "syntax error"},
    {"HexNumber", R"({"id":0x1})", "syntax error"},
    {"FormFeedIsNoWhiteSpace", "\f{}", "syntax error at byte 1"},
    {"NoBreakSpaceIsNoWhiteSpace", "\xC2\xA0{}", "syntax error at byte 1"},
    {"UnclosedObject", R"({"id":1)", "at the end of the text"},
    {"UnclosedDeepParams", "{\"params\":" + std::string(100000, '['), "at the end of the text"},
    {"RawLineFeedInString", "{\"method\":\"a\nb\"}", "syntax error"},
    {"InvalidUtf8InString", "{\"method\":\"\xff\"}", "ill-formed UTF-8 in a string; last read: '\"\xff'"},
    {"OverlongUtf8InString", "{\"method\":\"\xC0\xAF\"}", "syntax error"},
    {"BrokenEscapeAfterHighSurrogate", R"({"method":"\uD83D\u00"})",
     "syntax error at byte 22: '\\u' must be followed by 4 hex digits; last read: '\"\\uD83D\\u00\"'"},
    // "id" keeps its rules however large the number; the other keys keep their types.
    {"IdBeyondDouble", R"({"id":1e400})", idRange},
    {"IdOf400Digits", "{\"id\":" + std::string(400, '9') + "}", idRange},
    {"IdAsStringWithUnpairedSurrogate", R"({"id":"\uD83D"})", "\"id\" is a string"},
    {"MethodBeyondDouble", R"({"method":-1e400})", "\"method\" is a number"},
    {"NumberBeyondDoubleAlone", "1e400", "not a JSON object (the text holds a number"},
    {"UnpairedSurrogateStringAlone", R"("\uD83D")", "not a JSON object (the text holds a string)"},
    // Refusals after what the grammar allows are reported where they stand.
    {"WrongIdAfterUnpairedSurrogate", R"({"params":["\uD83D"],"id":"x"})", "\"id\" is a string"},
    {"TrailingCommaAfterUnpairedSurrogate", R"({"params":["\uD83D"],})",
     "syntax error at byte 22: unexpected '}'"},
    {"TrailingCommaAfterNumberBeyondDouble", R"({"params":[1e400],})",
     "syntax error at byte 19: unexpected '}'"},
    {"TextAfterObjectWithUnpairedSurrogate", R"({} "\uD83D")", "text after the JSON object at byte 4"},
    {"MissingColonBeforeNumberBeyondDouble", R"({"x" 1e400})",
     "syntax error at byte 6: unexpected '1'; expected ':'"},
    // Error texts quote the page's own bytes, never a rewritten copy ('-0.000e]', '"\uFFFD').
    {"LetterAfterNumberBeyondDouble", R"({"id":5,"p":[-1e400e]})",
     "syntax error at byte 20: unexpected 'e'; expected ',' or ']'"},
    // Two numbers, not one: a copy with "0.000" in place of the first read one.
    {"SecondExponentAfterNumberBeyondDouble", R"({"params":[1e400e5]})",
     "syntax error at byte 17: unexpected 'e'; expected ',' or ']'"},
    {"UnpairedSurrogateInStringCutByTheEnd", R"({"p":"\uD800)",
     "syntax error at the end of the text: unterminated string; last read: '\"\\uD800'"},
};

class ReadRemoteCallRefuses : public testing::TestWithParam<RefusedCase> {};

// Page bytes quoted in the error text stand as the page sent them; the log line escapes them.
TEST_P(ReadRemoteCallRefuses, WithABriefErrorText) {
  const RefusedCase& row = GetParam();
  std::string error;
  EXPECT_FALSE(readExactly(row.text, error).has_value());
  EXPECT_NE(error.find(row.errorMentions), std::string::npos) << error;
  EXPECT_LT(error.size(), 200u) << error;
  const std::string line = logLine(std::tm{}, "invalid RPC message: " + error);
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    EXPECT_FALSE(std::iscntrl(static_cast<unsigned char>(line[i]))) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadRemoteCallRefuses, testing::ValuesIn(refusedCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ReadRemoteCall, QuotesOnlyTheEndOfALongToken) {
  const struct {
    const char* name;
    std::string text;
    std::string quoteStart;
  } rows[] = {
      {"ASCII", "{\"method\":\"" + std::string(100000, 'a') + "\x01\"}", "last read: '...aaaa"},
      // Cut at a character's start, never inside its UTF-8 form.
      {"two-byte characters", "{\"method\":\"" + std::string(99999, 'a') + [] {
         std::string cyrillic;
         for (int i = 0; i < 30; ++i) cyrillic += "\xD0\x96";  // Ж
         return cyrillic;
       }() + "\x01\"}",
       "last read: '...\xD0\x96\xD0\x96"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    ASSERT_FALSE(readRemoteCall(row.text, error).has_value());
    EXPECT_LT(error.size(), 200u) << error;
    EXPECT_NE(error.find(row.quoteStart), std::string::npos) << error;
    EXPECT_TRUE(error.ends_with("\x01'")) << error;
  }
}

TEST(ReplyScript, IdWrittenInDecimalInBothPlaces) {
  EXPECT_EQ(replyScript(7, "null"), "window._rpc[7].resolve(null); window._rpc[7] = undefined");
  EXPECT_EQ(replyScript(-3, "null"), "window._rpc[-3].resolve(null); window._rpc[-3] = undefined");
  EXPECT_EQ(replyScript(largestId, "null"),
            "window._rpc[9223372036854775807].resolve(null); "
            "window._rpc[9223372036854775807] = undefined");
  EXPECT_EQ(replyScript(smallestId, "null"),
            "window._rpc[-9223372036854775808].resolve(null); "
            "window._rpc[-9223372036854775808] = undefined");
  EXPECT_EQ(replyScript(0, "{\"a\":1}"), "window._rpc[0].resolve({\"a\":1}); window._rpc[0] = undefined");
}

// Stands in for MainWindow's task queue and the pane's runScript.
struct RecordingPage {
  std::vector<Task> tasks;
  std::vector<std::string> scripts;

  std::function<void(Task)> postTask() {
    return [this](Task task) { tasks.push_back(std::move(task)); };
  }
  std::function<void(const std::string&)> runScript() {
    return [this](const std::string& script) { scripts.push_back(script); };
  }
};

TEST(AnswerPageMessage, QueuesTheReplyAndRunsItOnlyFromTheTask) {
  RecordingPage page;
  testing::internal::CaptureStderr();
  // Both functions are temporaries: the task must hold its own copy of runScript.
  answerPageMessage(R"({"id":7,"method":"anything","params":[{"x":1}]})", page.postTask(),
                    page.runScript());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(page.tasks.size(), 1u);
  EXPECT_TRUE(page.scripts.empty());

  page.tasks.front()();
  EXPECT_EQ(page.scripts,
            (std::vector<std::string>{"window._rpc[7].resolve(null); window._rpc[7] = undefined"}));
}

bool startsWithLogStamp(const std::string& line) {
  constexpr std::string_view shape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool matches = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                                         : line[i] == shape[i];
    if (!matches) return false;
  }
  return true;
}

struct InvalidMessage {
  const char* name;
  std::string text;
};

void PrintTo(const InvalidMessage& row, std::ostream* out) { *out << row.name; }

class AnswerInvalidPageMessage : public testing::TestWithParam<InvalidMessage> {};

TEST_P(AnswerInvalidPageMessage, LogsOneLineAndQueuesNothing) {
  RecordingPage page;
  testing::internal::CaptureStderr();
  answerPageMessage(GetParam().text, page.postTask(), page.runScript());
  std::string written = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(page.tasks.empty());

  // Windows' standard error is in text mode: its line ends in CR LF.
  if (written.ends_with("\r\n")) written.erase(written.size() - 2, 1);
  ASSERT_TRUE(written.ends_with("\n")) << written;
  written.pop_back();
  EXPECT_TRUE(startsWithLogStamp(written)) << written;
  EXPECT_EQ(written.substr(20, 21), "invalid RPC message: ") << written;
  EXPECT_GT(written.size(), 41u) << "no error text: " << written;
  for (const char c : written) {
    EXPECT_FALSE(std::iscntrl(static_cast<unsigned char>(c))) << written;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AnswerInvalidPageMessage,
    testing::Values(InvalidMessage{"EmptyText", ""}, InvalidMessage{"JsonArray", "[7]"},
                    InvalidMessage{"IdAsString", "{\n\"id\":\"7\"\r\n}"},
                    InvalidMessage{"ControlCharactersInString",
                                   "{\"method\":\"a\nb\r\x1b[2J\x7f\"}\n"},
                    InvalidMessage{"ControlCharactersAfterObject", "{}\n\x1b[2J\x01\r\n"},
                    InvalidMessage{"LongLinesOfText", std::string(5000, '\n') + "x\r\n"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace larkon
