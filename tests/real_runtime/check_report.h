#pragma once
// The verdict of the real-runtime check: the results of the host's own checks and of the checks
// the page ran and reported in one posted message, the lines printed for them and the exit status.
// Portable, so that reading the page's report is tested natively.
//
//   std::vector<CheckResult> results = hostResults;
//   appendPageReport(results, pageReportJson(message));  // message: the page's posted text
//   for (const CheckResult& result : results) print(checkLine(result));
//   return exitStatus(results);
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkon::real_runtime {

// Exit statuses: all checks passed, some failed, no runtime to check against (CTest's
// SKIP_RETURN_CODE for the check).
inline constexpr int passedStatus = 0;
inline constexpr int failedStatus = 1;
inline constexpr int skippedStatus = 77;

// The page's one report message: this prefix, then a JSON object
// {"checks":[{"check":<name>,"pass":<bool>,"detail":<text>}, ...]}.
inline constexpr std::string_view pageReportPrefix = "larkon-real-runtime-report ";

// The checks the page must report, by name, in this order.
inline constexpr std::string_view pageCheckNames[] = {
    "bridge object exists when the page's first script runs",
    "a posted string comes back as a message event with the same text",
    "a non-string post gives no crash",
    "remote call 7 is resolved with null and its entry cleared",
    "an invalid remote call leaves everything as it was",
};

struct CheckResult {
  std::string name;
  bool passed = false;
  std::string detail;
};

// The JSON after the prefix when the message is the page's report; nullopt for any other message.
std::optional<std::string_view> pageReportJson(std::string_view message);

// Appends one result per expected page check: what the report says of it, or a failure when the
// report is not readable, misses the check or says it twice. A check the page reports that is not
// expected is appended as a failure too.
void appendPageReport(std::vector<CheckResult>& results, std::string_view json);

// "PASS <name>: <detail>" or "FAIL <name>: <detail>" (no ": " for an empty detail), one line:
// control characters in page-supplied text are replaced by blanks.
std::string checkLine(const CheckResult& result);

// passedStatus when there is at least one result and every one passed, else failedStatus.
int exitStatus(const std::vector<CheckResult>& results);

}  // namespace larkon::real_runtime
