/*
 * Versions become arrays of four numbers, so comparing the arrays in order compares the versions.
 * The same parser decides whether a folder name in a client DLL's path is a version. The runtime
 * lookup joins this to the loader's choice, turning the chosen DLL's path into a version or an
 * error status.
 */
#include "standin/runtime_version.h"

#include <charconv>

#include "base/wide.h"
#include "window/webview2/built_in_loader.h"

namespace standin {

std::optional<Version> parseVersion(std::wstring_view text) {
  const std::string ascii = larkon::narrow(text.substr(0, text.find(L' ')));
  std::string_view rest = ascii;
  Version version{};
  for (std::size_t part = 0; part < version.size(); ++part) {
    const std::size_t dot = rest.find('.');
    const bool last = part + 1 == version.size();
    // A dot must follow each of the first three numbers and not the fourth: "1.2.3" fails at its
    // third part, "1.2.3.4.5" at its fourth.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const std::string_view number = rest.substr(0, dot);
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, version[part]);
    // A number too large for 32 bits sets error, and trailing characters as in "12a" leave stop
    // short of end.
    if (number.empty() || number.front() == '+' || number.front() == '-' || error != std::errc() || stop != end) {
      return std::nullopt;
    }
    if (!last) rest.remove_prefix(dot + 1);
  }
  return version;
}

std::optional<int> compareVersions(std::wstring_view first, std::wstring_view second) {
  const std::optional<Version> one = parseVersion(first);
  const std::optional<Version> other = parseVersion(second);
  if (!one || !other) return std::nullopt;
  return *one < *other ? -1 : *one > *other ? 1 : 0;
}

std::optional<std::wstring> runtimeVersionOfClientDll(std::wstring_view clientDll) {
  // ...\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll
  std::wstring_view folder = clientDll;
  // Drops the DLL's name, then x64, then EBWebView, leaving a path that ends in the version
  // folder.
  for (int up = 0; up < 3; ++up) {
    const std::size_t separator = folder.find_last_of(L"\\/");
    if (separator == std::wstring_view::npos) return std::nullopt;
    folder = folder.substr(0, separator);
  }
  // With no separator left, npos + 1 wraps to 0 and the whole rest is the name.
  const std::wstring_view name = folder.substr(folder.find_last_of(L"\\/") + 1);
  if (!parseVersion(name) || name.find(L' ') != std::wstring_view::npos) return std::nullopt;
  return std::wstring(name);
}

AvailableRuntime availableRuntime(std::wstring_view browserExecutableFolder) {
  const larkon::RuntimeChoice choice =
      larkon::chooseRuntime(larkon::narrow(browserExecutableFolder), larkon::liveEvergreenSystem());
  if (choice.status != 0) return {static_cast<HRESULT>(choice.status), {}, false};
  std::optional<std::wstring> version = runtimeVersionOfClientDll(larkon::wide(choice.clientDll));
  if (!version) return {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), {}, false};
  return {S_OK, std::move(*version), choice.runtimeType == larkon::installedRuntime};
}

}  // namespace standin
