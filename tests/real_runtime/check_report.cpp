/*
 * Turns the page's report message into verdicts, printable lines and an exit status.
 * pageReportJson cuts off the prefix, readChecks folds the JSON into a map by check name, and
 * appendPageReport walks pageCheckNames against that map. The walk follows the expected names, not
 * the page's, so a check that the page leaves out still gets a result.
 */
#include "real_runtime/check_report.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

namespace larkon::real_runtime {

namespace {

using Json = nlohmann::json;

struct Reported {
  bool passed = false;
  std::string detail;
  // Above 1 the check fails, even when each occurrence passed.
  int times = 0;
};

// The report's checks by name, or an error text when it is not the expected shape.
std::optional<std::map<std::string, Reported>> readChecks(std::string_view json, std::string& error) {
  const Json report = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (report.is_discarded()) {
    error = "the report is not JSON";
    return std::nullopt;
  }
  // A report that is not an object takes the end iterator, so "[]" gets the same error as an
  // object without the array.
  const auto checks = report.is_object() ? report.find("checks") : report.end();
  if (checks == report.end() || !checks->is_array()) {
    error = "the report has no \"checks\" array";
    return std::nullopt;
  }
  std::map<std::string, Reported> byName;
  for (const Json& entry : *checks) {
    const auto name = entry.is_object() ? entry.find("check") : entry.end();
    const auto passed = entry.is_object() ? entry.find("pass") : entry.end();
    // One malformed entry rejects the whole report, and with it every expected check. A missing
    // detail is tolerated below.
    if (name == entry.end() || !name->is_string() || passed == entry.end() || !passed->is_boolean()) {
      error = "a check without a \"check\" name or a boolean \"pass\": " + entry.dump();
      return std::nullopt;
    }
    // A repeated name lands in the same element: the later verdict and detail overwrite the
    // earlier ones, and times becomes 2.
    Reported& reported = byName[name->get<std::string>()];
    reported.passed = passed->get<bool>();
    const auto detail = entry.find("detail");
    reported.detail = detail != entry.end() && detail->is_string() ? detail->get<std::string>() : std::string();
    ++reported.times;
  }
  return byName;
}

bool isExpected(std::string_view name) {
  return std::find(std::begin(pageCheckNames), std::end(pageCheckNames), name) != std::end(pageCheckNames);
}

}  // namespace

std::optional<std::string_view> pageReportJson(std::string_view message) {
  if (!message.starts_with(pageReportPrefix)) return std::nullopt;
  // The view points into the message, whose text must outlive it.
  return message.substr(pageReportPrefix.size());
}

void appendPageReport(std::vector<CheckResult>& results, std::string_view json) {
  std::string error;
  const std::optional<std::map<std::string, Reported>> checks = readChecks(json, error);
  for (std::string_view expected : pageCheckNames) {
    const std::string name(expected);
    if (!checks) {
      results.push_back({name, false, error});
      continue;
    }
    const auto found = checks->find(name);
    if (found == checks->end()) {
      results.push_back({name, false, "not reported by the page"});
    } else if (found->second.times > 1) {
      results.push_back({name, false, "reported " + std::to_string(found->second.times) + " times"});
    } else {
      results.push_back({name, found->second.passed, found->second.detail});
    }
  }
  if (!checks) return;
  // Unexpected names follow the expected ones in the map's sorted order, and fail whatever verdict
  // the page gave them.
  for (const auto& [name, reported] : *checks) {
    if (!isExpected(name)) results.push_back({name, false, "not a check of this program: " + reported.detail});
  }
}

std::string checkLine(const CheckResult& result) {
  std::string line = result.passed ? "PASS " : "FAIL ";
  line += result.name;
  if (!result.detail.empty()) line += ": " + result.detail;
  for (char& c : line) {
    // Without the cast, a signed char would make bytes from 0x80 up negative, and UTF-8 letters
    // would be blanked too.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return line;
}

int exitStatus(const std::vector<CheckResult>& results) {
  const bool allPassed = std::all_of(results.begin(), results.end(),
                                     [](const CheckResult& result) { return result.passed; });
  // all_of is true for an empty list, so emptiness needs its own test.
  return !results.empty() && allPassed ? passedStatus : failedStatus;
}

}  // namespace larkon::real_runtime
