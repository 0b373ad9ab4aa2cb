// The test double's scenario parser and the quoting its log uses.
#include <gtest/gtest.h>

#include "double/scenario_log.h"

namespace webview2_double {
namespace {

// Comment lines, empty lines and lines holding only blanks yield no directives, yet the parse
// still succeeds.
TEST(DoubleScenario, EmptyTextGivesTheDefaults) {
  const ParsedScenario parsed = parseScenario("# only a comment\n\n   \n");
  // ASSERT leaves the test here on failure, so the dereference on the next line can't touch an
  // empty result, and the parser's own error is printed.
  ASSERT_TRUE(parsed.scenario) << parsed.error;
  const Scenario& scenario = *parsed.scenario;
  EXPECT_EQ(scenario.entryStatus, S_OK);
  EXPECT_EQ(scenario.environmentStatus, S_OK);
  EXPECT_EQ(scenario.controllerStatus, S_OK);
  EXPECT_FALSE(scenario.withholdController);
  // One check covers all three values, so a failure doesn't tell which of them was set.
  EXPECT_FALSE(scenario.getSettingsLastError || scenario.contextMenusLastError ||
               scenario.devToolsLastError);
  EXPECT_EQ(scenario.eventsStart, EventsStart::afterNavigate);
  EXPECT_TRUE(scenario.events.empty());
}

// Line ends are mixed on purpose: the first directive ends in \r\n and the others in \n, and the
// \r must not become part of the number.
TEST(DoubleScenario, ReadsEveryDirective) {
  // The byte-order mark stays a literal of its own because a hex escape takes every hex digit
  // after it: joined up, \xBF would swallow the "e" of "entry-status".
  const ParsedScenario parsed = parseScenario(
      "\xEF\xBB\xBF"  // a byte-order mark is skipped
      "entry-status 0x80070002\r\n"
      "environment-status -2147024891\n"
      "controller-status 2147942405\n"
      "withhold-controller\n"
      "close-before-controller\n"
      "last-error get_Settings 5\n"
      "last-error put_AreDefaultContextMenusEnabled 0x57\n"
      "last-error put_AreDevToolsEnabled 1400\n"
      "events-after CreateCoreWebView2Controller\n"
      "message hello\n"
      "message-nonstring {\"a\":1}\n"
      "message-nonstring\n"
      "permission 6 https://panel.larkon.example/x\n"
      "close\n"
      "navigation-completed\n");
  ASSERT_TRUE(parsed.scenario) << parsed.error;
  const Scenario& scenario = *parsed.scenario;
  // HRESULT is signed, so the cast lets a failure code be compared with an unsigned hex constant.
  EXPECT_EQ(static_cast<uint32_t>(scenario.entryStatus), 0x80070002u);
  // The signed and unsigned decimal spellings give the same 32 bits: -2147024891 + 4294967296 =
  // 2147942405 = 0x80070005.
  EXPECT_EQ(static_cast<uint32_t>(scenario.environmentStatus), 0x80070005u);
  EXPECT_EQ(static_cast<uint32_t>(scenario.controllerStatus), 0x80070005u);
  EXPECT_TRUE(scenario.withholdController);
  EXPECT_TRUE(scenario.closeBeforeController);
  EXPECT_EQ(scenario.getSettingsLastError, 5u);
  // 0x57 is 5 * 16 + 7 = 87, so last-error takes hex as well as decimal.
  EXPECT_EQ(scenario.contextMenusLastError, 87u);
  EXPECT_EQ(scenario.devToolsLastError, 1400u);
  EXPECT_EQ(scenario.eventsStart, EventsStart::afterCreateController);
  ASSERT_EQ(scenario.events.size(), 6u);
  EXPECT_EQ(scenario.events[0].kind, EventKind::message);
  EXPECT_EQ(scenario.events[0].text, L"hello");
  EXPECT_EQ(scenario.events[1].kind, EventKind::nonStringMessage);
  EXPECT_EQ(scenario.events[1].text, L"{\"a\":1}");
  // A message-nonstring line with no argument gets an empty JSON object as its text.
  EXPECT_EQ(scenario.events[2].text, L"{}");
  EXPECT_EQ(scenario.events[3].kind, EventKind::permission);
  EXPECT_EQ(scenario.events[3].permissionKind, 6);
  EXPECT_EQ(scenario.events[3].text, L"https://panel.larkon.example/x");
  EXPECT_EQ(scenario.events[4].kind, EventKind::close);
  EXPECT_EQ(scenario.events[5].kind, EventKind::navigationCompleted);
}

// Just one blank separates the directive from its text. Further blanks, trailing ones and a #
// belong to the message, so the parser must not trim this line.
TEST(DoubleScenario, MessageTextIsEverythingAfterOneBlankWithEscapes) {
  struct Case {
    const char* line;
    std::wstring text;
  };
  const Case cases[] = {
      {"message", L""},
      {"message ", L""},
      {"message  two leading, one trailing ", L" two leading, one trailing "},
      {"message # not a comment", L"# not a comment"},
      {"message a\\nb\\rc\\td\\\\e", L"a\nb\rc\td\\e"},
      {"message \\u0041\\u00e9\\uD83D\\uDE00", L"A\u00e9\U0001F600"},
      {"message lone \\uDC00 surrogate", std::wstring(L"lone ") + wchar_t(0xDC00) + L" surrogate"},
      {"message \xD0\x94\xD1\x83\xD0\xB1", L"\u0414\u0443\u0431"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.line);
    const ParsedScenario parsed = parseScenario(item.line);
    ASSERT_TRUE(parsed.scenario) << parsed.error;
    ASSERT_EQ(parsed.scenario->events.size(), 1u);
    EXPECT_EQ(parsed.scenario->events[0].text, item.text);
  }
}

TEST(DoubleScenario, RepeatAddsTheEventThatManyTimes) {
  const ParsedScenario parsed =
      parseScenario("message first\nrepeat 3 message x y\nrepeat 2 close\n");
  ASSERT_TRUE(parsed.scenario) << parsed.error;
  const std::vector<ScenarioEvent>& events = parsed.scenario->events;
  // 1 first + 3 repeated messages + 2 closes = 6, in file order.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].text, L"first");
  for (size_t index = 1; index <= 3; ++index) EXPECT_EQ(events[index].text, L"x y");
  EXPECT_EQ(events[4].kind, EventKind::close);
  EXPECT_EQ(events[5].kind, EventKind::close);
}

TEST(DoubleScenario, RejectsMistakesWithTheirLineNumber) {
  struct Case {
    const char* text;
    const char* errorStart;
  };
  const Case cases[] = {
      {"messag x", "line 1: unknown directive"},
      {"# comment\nentry-status nope", "line 2: entry-status needs an HRESULT"},
      {"entry-status 0x1\nentry-status 0x2", "line 2: entry-status is given twice"},
      {"controller-status 0x800700051", "line 1: controller-status needs an HRESULT"},
      {"environment-status -2147483649", "line 1: environment-status needs an HRESULT"},
      {"last-error put_IsScriptEnabled 5", "line 1: last-error needs"},
      {"last-error get_Settings", "line 1: last-error needs"},
      {"last-error get_Settings 1\nlast-error get_Settings 2",
       "line 2: last-error get_Settings is given twice"},
      {"events-after Reload", "line 1: events-after needs"},
      {"withhold-controller now", "line 1: withhold-controller takes no argument"},
      {"close please", "line 1: close takes no argument"},
      {"wait-for-navigate 2", "line 1: wait-for-navigate takes no argument"},
      {"process-failed", "line 1: process-failed needs a kind"},
      {"process-failed 1 3", "line 1: process-failed needs a kind"},
      {"pause 60001", "line 1: pause needs milliseconds"},
      {"new-browser-version", "line 1: new-browser-version needs a version"},
      {"and close", "line 1: and needs an event before it"},
      {"environment-status-at 0 0x80004005", "line 1: environment-status-at needs a start number"},
      {"entry-status-at 2 0x1\nentry-status-at 2 0x2", "line 2: entry-status-at needs"},
      {"message bad \\x escape", "line 1: unknown escape \\x"},
      {"message short \\u12", "line 1: \\u needs four hex digits"},
      {"message ends in \\", "line 1: a backslash ends the text"},
      {"message \xC3\x28", "line 1: not UTF-8"},
      {"permission camera https://x", "line 1: permission needs a kind number"},
      {"repeat 0 message x", "line 1: repeat needs a count"},
      {"repeat 3 reload", "line 1: unknown directive 'reload'"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.text);
    const ParsedScenario parsed = parseScenario(item.text);
    EXPECT_FALSE(parsed.scenario);
    EXPECT_EQ(parsed.error.rfind(item.errorStart, 0), 0u) << parsed.error;
  }
}

TEST(DoubleLogQuoting, EscapesWhatJsonNeedsAndKeepsTheRestAsUtf8) {
  struct Case {
    std::wstring text;
    std::string quoted;
  };
  const Case cases[] = {
      {L"C:\\x \"y\"", R"("C:\\x \"y\"")"},
      {L"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::wstring(L"nul") + L'\0' + L"\x1f\x7f", R"("nul\u0000\u001f\u007f")"},
      {L"\u0414\u0443\u0431 \U0001F600", "\"\xD0\x94\xD1\x83\xD0\xB1 \xF0\x9F\x98\x80\""},
      {std::wstring(1, wchar_t(0xD800)) + L"x" + wchar_t(0xDFFF), R"("\ud800x\udfff")"},
      {L"", R"("")"},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(jsonQuoted(item.text), item.quoted);
  }
  // A null pointer gives a bare null, which keeps it distinct from the quoted empty string in the
  // last case above.
  EXPECT_EQ(jsonQuotedOrNull(nullptr), "null");
}

}  // namespace
}  // namespace webview2_double
