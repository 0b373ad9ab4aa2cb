/*
 * Copies the build's test binaries to the places where a program under test will look for them,
 * and can register the double as the user's Evergreen runtime. The copies go through copyFile,
 * which makes missing folders first. EvergreenRuntime::install copies the double, remembers the
 * registry value in force, then overwrites it; the object it returns undoes that when destroyed.
 * Reading, writing and deleting that value must all use the 32-bit registry view, or they would
 * touch different keys.
 */
#include <gtest/gtest.h>

#include "harness/e2e_harness.h"

#include "base/win/executable_path.h"
#include "window/webview2/built_in_loader.h"

namespace e2e {
namespace {

using larkon::UniqueKey;

constexpr wchar_t kDoubleFileName[] = L"webview2_double.dll";
constexpr wchar_t kFakeRundll32FileName[] = L"fake_rundll32.exe";
constexpr wchar_t kStableChannelClientState[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kRuntimeFolderValue[] = L"EBWebView";

// The Stable channel's per-user runtime folder as registered now, if any.
std::optional<std::wstring> registeredRuntimeFolder() {
  wchar_t value[2048];
  DWORD size = sizeof value;
  // RegGetValueW ends the string with a null even if the stored data has none, so the buffer can
  // be read as a C string. A missing key or a value of another type gives nullopt.
  if (RegGetValueW(HKEY_CURRENT_USER, kStableChannelClientState, kRuntimeFolderValue,
                   RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

LSTATUS registerRuntimeFolder(const std::wstring& folder) {
  HKEY opened = nullptr;
  // Opens the key, or creates it on a machine where it does not exist yet.
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kStableChannelClientState, 0, nullptr, 0,
                                   KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &opened, nullptr);
  const UniqueKey key(opened);
  if (status == ERROR_SUCCESS) {
    // The size is in bytes and includes the terminating null: a folder of 10 characters is stored
    // as 22 bytes.
    status = RegSetValueExW(key.get(), kRuntimeFolderValue, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(folder.c_str()),
                            static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  }
  return status;
}

bool copyFile(const fs::path& from, const fs::path& to) {
  if (!createFolders(to.parent_path())) return false;
  // FALSE lets the copy replace a file that is already there.
  if (CopyFileW(from.c_str(), to.c_str(), FALSE)) return true;
  ADD_FAILURE() << "cannot copy " << utf8Path(from) << " to " << utf8Path(to) << ", error "
                << GetLastError();
  return false;
}

}  // namespace

fs::path buildOutputFolder() { return fs::path(larkon::executableFolder()); }

bool machineHasInstalledRuntime() {
  return larkon::chooseRuntime("", larkon::liveEvergreenSystem()).status == 0;
}

std::optional<fs::path> installProgram(const fs::path& folder, bool withDouble,
                                       std::wstring_view programName) {
  const fs::path app = folder / L"app";
  const fs::path program = app / programName;
  if (!copyFile(buildOutputFolder() / programName, program)) return std::nullopt;
  // The double changes its name on the way, from webview2_double.dll to the loader name, and lands
  // beside the program.
  if (withDouble && !copyDoubleTo(app / L"WebView2Loader.dll")) return std::nullopt;
  return program;
}

bool copyDoubleTo(const fs::path& target) {
  return copyFile(buildOutputFolder() / kDoubleFileName, target);
}

std::optional<EvergreenRuntime> EvergreenRuntime::install(const fs::path& root,
                                                          std::wstring_view version) {
  const fs::path versionFolder = root / version;
  const fs::path dll = versionFolder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
  if (!copyDoubleTo(dll)) return std::nullopt;
  // Has to be read before the new value is written; afterwards it would return the double's own
  // folder, and the destructor would restore that. The copy comes first so that a failed one
  // leaves the registry untouched.
  std::optional<std::wstring> previous = registeredRuntimeFolder();
  if (const LSTATUS status = registerRuntimeFolder(versionFolder.native()); status != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot write the Evergreen runtime's registry value, error " << status;
    return std::nullopt;
  }
  return EvergreenRuntime(versionFolder, dll, std::move(previous));
}

EvergreenRuntime::EvergreenRuntime(fs::path versionFolder, fs::path dll, std::optional<std::wstring> previous)
    : versionFolder_(std::move(versionFolder)), dll_(std::move(dll)), previous_(std::move(previous)) {}

// Takes over the duty to undo the registration. install returns its object through an optional,
// which moves from a temporary; if that temporary still had owned_ set, its destructor would undo
// the registration before the caller got the object.
EvergreenRuntime::EvergreenRuntime(EvergreenRuntime&& other) noexcept
    : versionFolder_(std::move(other.versionFolder_)),
      dll_(std::move(other.dll_)),
      previous_(std::move(other.previous_)),
      owned_(std::exchange(other.owned_, false)) {}

// Objects that overlap must go in reverse order of creation, because the later one holds the
// earlier one's folder as previous_.
EvergreenRuntime::~EvergreenRuntime() {
  if (!owned_) return;
  // A per-user runtime of the machine's own gets its registration back.
  if (previous_) {
    static_cast<void>(registerRuntimeFolder(*previous_));
    return;
  }
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kStableChannelClientState, 0,
                    KEY_SET_VALUE | KEY_WOW64_32KEY, &opened) == ERROR_SUCCESS) {
    const UniqueKey key(opened);
    // Only the value is deleted. The key stays, even if registerRuntimeFolder created it.
    RegDeleteValueW(key.get(), kRuntimeFolderValue);
  }
}

std::optional<fs::path> installFakeRundll32(const fs::path& folder) {
  const fs::path target = folder / L"rundll32.exe";
  if (!copyFile(buildOutputFolder() / kFakeRundll32FileName, target)) return std::nullopt;
  return target;
}

std::map<std::string, std::string> readRundllReport(const fs::path& folder) {
  std::map<std::string, std::string> report;
  const std::optional<std::string> text = readFile(folder / L"rundll32-report.txt");
  if (!text) return report;
  for (const std::string& line : splitLines(*text)) {
    // Splits at the first "=" only, so "a=b=c" gives key "a" and value "b=c". Lines without one
    // are skipped, and a repeated key keeps its last value.
    const size_t separator = line.find('=');
    if (separator != std::string::npos)
      report[line.substr(0, separator)] = line.substr(separator + 1);
  }
  return report;
}

}  // namespace e2e
