// Reading the page's report of the real-runtime check, its lines and its exit status.
#include "real_runtime/check_report.h"

#include <gtest/gtest.h>

namespace larkon::real_runtime {
namespace {

// The name and detail go in unescaped, so callers must pass text without quotes, backslashes or
// control characters.
std::string entry(std::string_view name, bool pass, std::string_view detail = "d") {
  return "{\"check\":\"" + std::string(name) + "\",\"pass\":" + (pass ? "true" : "false") +
         ",\"detail\":\"" + std::string(detail) + "\"}";
}

// A report of every expected check, all passed except `failing` (an index, or -1).
std::string reportOfAll(int failing = -1, std::string_view extraEntry = {}) {
  std::string checks;
  // The index is an int so that it compares properly with failing: -1 matches no index, and every
  // check passes.
  for (int index = 0; index < static_cast<int>(std::size(pageCheckNames)); ++index) {
    if (!checks.empty()) checks += ",";
    checks += entry(pageCheckNames[index], index != failing, index == failing ? "why it failed" : "ok");
  }
  // The extra entry comes after the complete set, so it can repeat an expected name or add an
  // unknown one.
  if (!extraEntry.empty()) checks.append(",").append(extraEntry);
  return "{\"checks\":[" + checks + "]}";
}

// The passed host result in front shows that appending leaves earlier results alone. It also
// shifts the page's results to start at index 1.
std::vector<CheckResult> read(std::string_view json) {
  std::vector<CheckResult> results{{"host check", true, ""}};
  appendPageReport(results, json);
  return results;
}

TEST(PageReport, OnlyTheMessageWithThePrefixIsTheReport) {
  EXPECT_EQ(pageReportJson("larkon-real-runtime-report {\"checks\":[]}"), "{\"checks\":[]}");
  // The bare prefix still counts as a report, with empty JSON text, which is different from
  // nullopt.
  EXPECT_EQ(pageReportJson("larkon-real-runtime-report "), "");
  // Near misses: the prefix without its final blank, with a blank before it, and in capitals.
  for (const char* other : {"", "larkon-real-runtime-report{}", " larkon-real-runtime-report {}",
                            "{\"id\":7,\"method\":\"m\"}", "LARKON-REAL-RUNTIME-REPORT {}"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(pageReportJson(other), std::nullopt);
  }
}

TEST(PageReport, EveryExpectedCheckPassedGivesExitZero) {
  const std::vector<CheckResult> results = read(reportOfAll());
  // One host result and five page checks make 6. Stopping here on a mismatch keeps results[index +
  // 1] within range.
  ASSERT_EQ(results.size(), 1 + std::size(pageCheckNames));
  for (std::size_t index = 0; index < std::size(pageCheckNames); ++index) {
    EXPECT_EQ(results[index + 1].name, pageCheckNames[index]);
    EXPECT_TRUE(results[index + 1].passed);
    EXPECT_EQ(results[index + 1].detail, "ok");
  }
  EXPECT_EQ(exitStatus(results), passedStatus);
}

struct FaultyReport {
  const char* name;
  std::string json;
  std::string failingCheck;  // empty: every page check fails
  std::string detail;
};

TEST(PageReport, WhatThePageGotWrongFailsTheCheckItConcerns) {
  const std::string bridge(pageCheckNames[0]);
  const std::string echo(pageCheckNames[1]);
  // Built by hand from entries 0, 2, 3 and 4, leaving out the echo check at index 1.
  const std::string withoutEcho = "{\"checks\":[" + entry(pageCheckNames[0], true) + "," +
                                  entry(pageCheckNames[2], true) + "," + entry(pageCheckNames[3], true) +
                                  "," + entry(pageCheckNames[4], true) + "]}";
  // In "a check twice" six entries fold into five names. The bridge check has times 2 and fails
  // although both entries passed. The unknown check leaves the five expected ones passed and adds
  // a seventh result, the only failure. From "not JSON" on, the report is unreadable as a whole,
  // so all five checks carry the same error text.
  const FaultyReport cases[] = {
      {"a check failed", reportOfAll(1), echo, "why it failed"},
      {"a check is missing", withoutEcho, echo, "not reported by the page"},
      {"a check twice", reportOfAll(-1, entry(pageCheckNames[0], true)), bridge, "reported 2 times"},
      {"a check of another program", reportOfAll(-1, entry("something else", true, "x")), "something else",
       "not a check of this program: x"},
      {"not JSON", "{\"checks\":[", "", "the report is not JSON"},
      {"no checks array", "{\"checks\":{}}", "", "the report has no \"checks\" array"},
      {"an array, not an object", "[]", "", "the report has no \"checks\" array"},
      {"pass as text", "{\"checks\":[{\"check\":\"x\",\"pass\":\"true\"}]}", "",
       "a check without a \"check\" name or a boolean \"pass\": {\"check\":\"x\",\"pass\":\"true\"}"},
      {"no name", "{\"checks\":[{\"pass\":true}]}", "",
       "a check without a \"check\" name or a boolean \"pass\": {\"pass\":true}"},
  };
  for (const FaultyReport& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CheckResult> results = read(c.json);
    EXPECT_EQ(exitStatus(results), failedStatus);
    int failures = 0;
    for (const CheckResult& result : results) {
      if (result.passed) continue;
      ++failures;
      // A failure under some other name is not compared here, but it has been counted, so the
      // total below exposes it.
      if (c.failingCheck.empty() || result.name == c.failingCheck) {
        EXPECT_EQ(result.detail, c.detail) << result.name;
      }
    }
    // An unreadable report gives 5 failures, not 6, because the host's own result still passes.
    EXPECT_EQ(failures, c.failingCheck.empty() ? static_cast<int>(std::size(pageCheckNames)) : 1);
  }
}

TEST(CheckLines, OneLineEachWithVerdictNameAndDetail) {
  EXPECT_EQ(checkLine({"bounds", true, "0,0,1320,860"}), "PASS bounds: 0,0,1320,860");
  EXPECT_EQ(checkLine({"bounds", false, ""}), "FAIL bounds");
  // Each control character becomes one blank: the line feed gives one, the carriage return and the
  // escape byte give two. The printable "[2J" stays.
  EXPECT_EQ(checkLine({"echo", false, "got \"a\nb\r\x1b[2J\""}), "FAIL echo: got \"a b  [2J\"");
}

TEST(ExitStatus, NoResultsIsAFailure) {
  // With no results nothing was checked, and that must not look like success.
  EXPECT_EQ(exitStatus({}), failedStatus);
  EXPECT_EQ(exitStatus({{"a", true, ""}, {"b", false, ""}}), failedStatus);
  EXPECT_EQ(exitStatus({{"a", true, ""}}), passedStatus);
}

}  // namespace
}  // namespace larkon::real_runtime
