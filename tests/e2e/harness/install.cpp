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
constexpr wchar_t kBrowserFolderPolicy[] =
    L"Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
constexpr wchar_t kProgramName[] = L"LarkonHelper.exe";

// A registry value (a text) as it is now, if any; view is 0 or KEY_WOW64_32KEY.
std::optional<std::wstring> registryText(HKEY hive, const wchar_t* key, const wchar_t* name, REGSAM view) {
  wchar_t value[2048];
  DWORD size = sizeof value;
  const DWORD flags = RRF_RT_REG_SZ | (view == KEY_WOW64_32KEY ? RRF_SUBKEY_WOW6432KEY : 0);
  if (RegGetValueW(hive, key, name, flags, nullptr, value, &size) != ERROR_SUCCESS) return std::nullopt;
  return std::wstring(value);
}

LSTATUS writeRegistryText(HKEY hive, const wchar_t* keyName, const wchar_t* name, REGSAM view,
                          const std::wstring& text) {
  HKEY opened = nullptr;
  LSTATUS status = RegCreateKeyExW(hive, keyName, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &opened, nullptr);
  const UniqueKey key(opened);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  return status;
}

// Puts back what registryText read: the value, or no value.
void restoreRegistryText(HKEY hive, const wchar_t* keyName, const wchar_t* name, REGSAM view,
                         const std::optional<std::wstring>& previous) {
  if (previous) {
    static_cast<void>(writeRegistryText(hive, keyName, name, view, *previous));
    return;
  }
  HKEY opened = nullptr;
  if (RegOpenKeyExW(hive, keyName, 0, KEY_SET_VALUE | view, &opened) == ERROR_SUCCESS) {
    const UniqueKey key(opened);
    RegDeleteValueW(key.get(), name);
  }
}

// The Stable channel's per-user runtime folder as registered now, if any.
std::optional<std::wstring> registeredRuntimeFolder() {
  return registryText(HKEY_CURRENT_USER, kStableChannelClientState, kRuntimeFolderValue, KEY_WOW64_32KEY);
}

LSTATUS registerRuntimeFolder(const std::wstring& folder) {
  return writeRegistryText(HKEY_CURRENT_USER, kStableChannelClientState, kRuntimeFolderValue, KEY_WOW64_32KEY,
                           folder);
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

EvergreenRuntime::~EvergreenRuntime() {
  // A per-user runtime of the machine's own gets its registration back.
  if (owned_) {
    restoreRegistryText(HKEY_CURRENT_USER, kStableChannelClientState, kRuntimeFolderValue, KEY_WOW64_32KEY,
                        previous_);
  }
}

std::optional<MachineBrowserFolderPolicy> MachineBrowserFolderPolicy::set(const fs::path& folder) {
  std::optional<std::wstring> previous = registryText(HKEY_LOCAL_MACHINE, kBrowserFolderPolicy, kProgramName, 0);
  if (const LSTATUS status = writeRegistryText(HKEY_LOCAL_MACHINE, kBrowserFolderPolicy, kProgramName, 0,
                                               folder.native());
      status != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot write the machine's browser folder policy, error " << status;
    return std::nullopt;
  }
  return MachineBrowserFolderPolicy(std::move(previous));
}

MachineBrowserFolderPolicy::MachineBrowserFolderPolicy(std::optional<std::wstring> previous)
    : previous_(std::move(previous)) {}

MachineBrowserFolderPolicy::MachineBrowserFolderPolicy(MachineBrowserFolderPolicy&& other) noexcept
    : previous_(std::move(other.previous_)), owned_(std::exchange(other.owned_, false)) {}

MachineBrowserFolderPolicy::~MachineBrowserFolderPolicy() {
  if (owned_) restoreRegistryText(HKEY_LOCAL_MACHINE, kBrowserFolderPolicy, kProgramName, 0, previous_);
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
