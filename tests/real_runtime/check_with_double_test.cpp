// The real-runtime check with the test-double runtime as the WebView2Loader.dll beside it: the
// double plays the page (its report arrives as a scripted message) and the navigation, so that the
// check's verdicts, lines, exit statuses and deadline are tested where no real runtime exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "harness/e2e_harness.h"
#include "real_runtime/check_page.h"
#include "real_runtime/check_report.h"

namespace e2e {
namespace {

using namespace larkon::real_runtime;

// The page's report as the double posts it: every expected check passed except `failing`.
std::string reportMessage(std::string_view failing = {}) {
  std::string checks;
  for (std::string_view name : pageCheckNames) {
    if (!checks.empty()) checks += ",";
    const bool pass = name != failing;
    // One passing entry reads {"check":"<name>","pass":true,"detail":"fine"}. The detail comes
    // back after the colon of the check's printed line, which is why the tests look for ": fine"
    // and ": broken".
    checks += "{\"check\":\"" + std::string(name) + "\",\"pass\":" + (pass ? "true" : "false") +
              ",\"detail\":\"" + (pass ? "fine" : "broken") + "\"}";
  }
  // The prefix is what makes the check keep this message as the page's report instead of handing
  // it to the program's remote-call handling. The line feed ends the scenario step, so the result
  // can be joined to other steps.
  return "message " + std::string(pageReportPrefix) + "{\"checks\":[" + checks + "]}\n";
}

// Runs the check in a folder of its own and keeps what it left behind: run() replaces lines_ and
// log_, and the helpers below search whatever the latest run stored there.
class CheckWithDouble : public testing::Test {
 protected:
  // When the set-up fails, the test is marked failed and a default result comes back, with lines_
  // and log_ still as they were before the call.
  RunResult run(std::string_view scenario, std::vector<std::wstring> arguments = {},
                EnvironmentChanges extra = {}) {
    const std::optional<fs::path> program = installProgram(folder_.path(), true, L"real_runtime_check.exe");
    if (!program || !writeScenario(folder_ / "scenario.txt", scenario) || !folder_.createFolder("temp")) {
      ADD_FAILURE() << "cannot set up the run";
      return {};
    }
    RunOptions options;
    options.program = *program;
    options.arguments = std::move(arguments);
    options.environment = doubleVariables(folder_ / "scenario.txt", folder_ / "double.log");
    // The check's profile folder goes under the temporary folder.
    options.environment[L"TEMP"] = options.environment[L"TMP"] = (folder_ / "temp").native();
    // Set apart from the machine's own environment, where a value of 1 would turn the expected
    // skip into a failure.
    options.environment[L"LARKON_REAL_RUNTIME_REQUIRED"] = std::nullopt;
    // Applied last, so a test's own value replaces any set above, the one for
    // LARKON_REAL_RUNTIME_REQUIRED included.
    for (auto& [name, value] : extra) options.environment[name] = value;
    RunResult result = runProgram(options);
    lines_ = result.errorLines();
    log_ = readLogLines(folder_ / "double.log");
    expectNoBrokenRules(log_);
    return result;
  }

  // Compares whole lines, so a different detail after the colon counts as not printed.
  bool printed(const std::string& line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  // Gives the first match. A missing line gives -1, below every real index, so EXPECT_GT fails
  // when its left-hand line is missing, and a comparison with -1 tests for presence alone.
  std::ptrdiff_t logIndex(const std::string& line) const {
    const auto found = std::find(log_.begin(), log_.end(), line);
    return found == log_.end() ? -1 : found - log_.begin();
  }
  std::string allLines() const {
    std::string all;
    for (const std::string& line : lines_) all += "\n  " + line;
    return all;
  }

  TempFolder folder_;
  std::vector<std::string> lines_;
  std::vector<std::string> log_;
};

const std::string navigationLine = "PASS the page's navigation completed successfully: IsSuccess true";

TEST_F(CheckWithDouble, PassesWhenThePageReportsSoAndAnswersTheCallsOnTheWay) {
  // The call with id 7 comes before the report because the window closes as soon as both the
  // navigation and the report have arrived; here the report is the last of the two.
  const RunResult result = run("message {\"id\":7,\"method\":\"check\",\"params\":[]}\n"
                               "navigation-completed\n" +
                               reportMessage());
  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0u) << allLines();

  const std::regex timing(R"(TIME (controller ready|first navigation completed): \d+ ms after start)");
  EXPECT_EQ(std::count_if(lines_.begin(), lines_.end(),
                          [&](const std::string& line) { return std::regex_match(line, timing); }),
            2)
      << allLines();
  // The bounds the pane put are the client area (the double gives back what was put last).
  const auto bounds = std::find_if(lines_.begin(), lines_.end(), [](const std::string& line) {
    return line.starts_with("PASS the pane's bounds equal the window's client area after setClientSize: ");
  });
  ASSERT_NE(bounds, lines_.end()) << allLines();
  // The back-references demand the same width and height twice: 0,0,800,600 against 0,0,800,600
  // matches, 0,0,800,600 against 0,0,800,599 does not.
  EXPECT_TRUE(std::regex_match(*bounds, std::regex(R"(.*: client area 0,0,(\d+),(\d+), pane bounds 0,0,\1,\2)")))
      << *bounds;
  EXPECT_TRUE(printed("PASS context menu off when read back: disabled")) << allLines();
  EXPECT_TRUE(printed("PASS developer tools off when read back: disabled")) << allLines();
  for (std::string_view name : pageCheckNames) {
    EXPECT_TRUE(printed("PASS " + std::string(name) + ": fine")) << name << allLines();
  }
  EXPECT_TRUE(printed(navigationLine)) << allLines();

  // The page went in through NavigateToString (slot 6), after the settings were read back.
  const std::ptrdiff_t page = logIndex("WebView.NavigateToString htmlContent=" + quoted(checkPage));
  EXPECT_GT(page, logIndex("Settings.get_AreDevToolsEnabled"));
  EXPECT_GT(logIndex("Settings.get_AreDevToolsEnabled"), logIndex("Settings.put_AreDevToolsEnabled value=0"));
  EXPECT_GT(logIndex("Controller.get_Bounds"), -1);
  // The page's call reached the program's remote-call handling; its report did not.
  EXPECT_GT(logIndex("WebView.ExecuteScript javaScript=" +
                     quoted("window._rpc[7].resolve(null); window._rpc[7] = undefined") + " handler=null"),
            page);
  EXPECT_TRUE(std::none_of(lines_.begin(), lines_.end(), [](const std::string& line) {
    return line.find("invalid RPC message") != std::string::npos;
  })) << allLines();
}

// One scenario that must end with exit status 1. Each expected line has to be printed, but further
// lines are allowed.
struct FailingRun {
  const char* name;
  std::string scenario;
  std::vector<std::wstring> arguments;
  std::vector<std::string> expectedLines;
};

TEST_F(CheckWithDouble, FailsWithTheReasonWhenThePageOrTheNavigationFallsShort) {
  const std::string bridge(pageCheckNames[0]);
  // Only the two runs that wait in vain shorten the deadline; the others end by themselves. With a
  // report but no navigation the phase is navigation, and without a report it stays at report even
  // after the navigation, so the watchdog names a different reason in each. Closing early leaves
  // the message loop with both missing, hence two FAIL lines.
  const FailingRun cases[] = {
      {"a page check failed", "navigation-completed\n" + reportMessage(bridge), {},
       {"FAIL " + bridge + ": broken", navigationLine}},
      {"the navigation never completed", reportMessage(), {L"--seconds", L"3"},
       {"FAIL finished within 3 s: the page's navigation did not complete"}},
      {"the page never reported", "navigation-completed\n", {L"--seconds", L"3"},
       {"FAIL finished within 3 s: the page did not report"}},
      {"the window closed first", "close\n", {},
       {"FAIL the page reported: the window closed before the page reported",
        "FAIL the page's navigation completed successfully: no NavigationCompleted event"}},
  };
  for (const FailingRun& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run(c.scenario, c.arguments);
    ASSERT_TRUE(result.started) << result.startError;
    // The watchdog ends the process from inside, so even the deadline cases must finish before the
    // harness gives up on them.
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1u) << allLines();
    for (const std::string& line : c.expectedLines) EXPECT_TRUE(printed(line)) << line << allLines();
  }
}

TEST_F(CheckWithDouble, NoRuntimeIsASkipOrAFailureWhenOneIsRequired) {
  // Only the exact text "1" makes a runtime required; "0" is treated like no value and gives the
  // skip status 77.
  const struct {
    const char* required;
    DWORD exitCode;
    const char* verdict;
  } cases[] = {{"0", 77, "SKIP"}, {"1", 1, "FAIL"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.required);
    const RunResult result =
        run("entry-status 0x80070002\n", {}, {{L"LARKON_REAL_RUNTIME_REQUIRED", wide(c.required)}});
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_EQ(result.exitCode, c.exitCode) << allLines();
    // One line from the program's log and one verdict. No TIME line appears, since the check
    // returns before the pane is ever ready.
    ASSERT_EQ(lines_.size(), 2u) << allLines();
    EXPECT_EQ(logLineMessage(lines_[0]), "Result: 80070002");
    // The loader named in brackets shows that the entry point came from the DLL beside the check
    // and not from the built-in loader.
    EXPECT_EQ(lines_[1], std::string(c.verdict) +
                             " no WebView2 runtime: the pane could not be attached, where the program shows its "
                             "runtime-missing prompt (WebView2Loader.dll beside the check)");
  }
}

}  // namespace
}  // namespace e2e
