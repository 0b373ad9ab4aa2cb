/*
 * Runs msiexec and reads back what an installation leaves in files, shortcuts, the registry and
 * Windows Installer's own records. installQuietly finds a build's package through installerOf and
 * passes it to msiexec, which goes through e2e::runProgram. removeEveryInstalledVersion works from
 * the product codes that installedProducts finds under kUpgradeCode. InstallerTest::SetUp uses
 * both to give each test a clean start: it removes what is installed, then fails the test if a
 * product, the install folder or a shortcut remains.
 */
#include "installer_harness.h"

#include <msi.h>
#include <objbase.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>

#include "base/win/unique_handle.h"

namespace package_test {
namespace {

using larkon::UniqueKey;
using Microsoft::WRL::ComPtr;

constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

const wchar_t* folderName(Build build) {
  switch (build) {
    case Build::release: return L"release";
    case Build::rebuild: return L"rebuild";
    case Build::newer: return L"newer";
  }
  // Reached only by a value that is none of the enumerators.
  return L"";
}

// COM for the calling thread while one is alive (the shell link object needs it).
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    // Only a successful CoInitializeEx may be balanced. It fails when the thread already uses
    // another COM model, and an extra CoUninitialize would then undo somebody else's
    // initialization.
    if (SUCCEEDED(result_)) CoUninitialize();
  }

 private:
  HRESULT result_;
};

// Text and REG_DWORD values as text; other types are of no interest here.
std::optional<std::wstring> valueText(DWORD type, const BYTE* data, DWORD size) {
  if (type == REG_DWORD && size == sizeof(DWORD)) {
    DWORD number = 0;
    // Copied byte by byte, so data need not be aligned for a DWORD. A stored 1 is returned as "1".
    std::copy(data, data + sizeof number, reinterpret_cast<BYTE*>(&number));
    return std::to_wstring(number);
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // size is in bytes and usually includes the terminating NUL: "1.0" is stored in 8 bytes, which
  // gives 4 characters, and the loop below cuts them to 3.
  std::wstring text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::map<std::wstring, std::wstring> readValues(HKEY key) {
  std::map<std::wstring, std::wstring> values;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // Set anew in each round, as size is below, because RegEnumValueW overwrites both with the
    // lengths it found.
    DWORD nameLength = static_cast<DWORD>(std::size(name));
    BYTE data[4096];
    DWORD size = sizeof data;
    DWORD type = 0;
    const LSTATUS status = RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data, &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    // A value whose name or data does not fit the buffers is left out, and the enumeration goes on
    // with the next index.
    if (status != ERROR_SUCCESS) continue;
    if (const auto text = valueText(type, data, size)) values[name] = *text;
  }
  return values;
}

}  // namespace

fs::path packageFolder(Build build) { return e2e::buildOutputFolder() / L"package" / folderName(build); }

std::optional<fs::path> installerOf(Build build) {
  std::vector<fs::path> found;
  // With an error code a missing folder gives an empty range instead of an exception, and is then
  // reported below as 0 installers.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(packageFolder(build), error)) {
    if (entry.path().extension() == L".msi") found.push_back(entry.path());
  }
  // Exactly one package is accepted; with two, the choice would depend on the directory's order.
  if (found.size() == 1) return found.front();
  ADD_FAILURE() << found.size() << " installers in " << e2e::utf8Path(packageFolder(build))
                << "; tests/package/make_packages writes one";
  return std::nullopt;
}

fs::path expectedIcon() { return e2e::buildOutputFolder() / L"package" / L"larkon.ico"; }

e2e::RunResult msiexec(std::vector<std::wstring> arguments,
                       std::function<void(const e2e::RunningProgram&)> whileRunning) {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  e2e::RunOptions options;
  // The full path makes sure that the system's own msiexec runs, whatever the search path holds.
  // length does not count the terminating NUL.
  options.program = fs::path(std::wstring(system, length)) / L"msiexec.exe";
  options.arguments = std::move(arguments);
  options.whileRunning = std::move(whileRunning);
  options.timeout = std::chrono::minutes(2);
  return e2e::runProgram(options);
}

std::optional<e2e::Prompt> waitForInstallerMessage() {
  return e2e::waitForPrompt(L"", std::chrono::seconds(10));
}

// Each failed condition is recorded with EXPECT, and the result is returned as well, so that a
// caller can stop with ASSERT_TRUE.
bool installQuietly(Build build, std::vector<std::wstring> properties) {
  const std::optional<fs::path> package = installerOf(build);
  if (!package) return false;
  // /i installs and /qn shows no user interface. The properties follow as separate arguments.
  std::vector<std::wstring> arguments = {L"/i", package->native(), L"/qn"};
  arguments.insert(arguments.end(), properties.begin(), properties.end());
  const e2e::RunResult result = msiexec(arguments);
  EXPECT_TRUE(result.started) << result.startError;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0u) << "msiexec /i " << e2e::utf8Path(*package);
  return result.started && !result.timedOut && result.exitCode == 0;
}

fs::path knownFolder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  fs::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
  // Called after a failure too: path is then null, which CoTaskMemFree accepts.
  CoTaskMemFree(path);
  return folder;
}

fs::path installFolder() { return knownFolder(FOLDERID_LocalAppData) / L"Programs" / L"Larkon Helper"; }
fs::path startMenuShortcut() { return knownFolder(FOLDERID_Programs) / L"Larkon Helper.lnk"; }
fs::path desktopShortcut() { return knownFolder(FOLDERID_Desktop) / L"Larkon Helper.lnk"; }
fs::path profileFolder() { return knownFolder(FOLDERID_RoamingAppData) / L"LarkonHelper"; }

std::optional<Shortcut> readShortcut(const fs::path& link) {
  // Declared before the COM pointers, so it is destroyed after them and they are released while
  // COM is still initialized.
  const ComScope com;
  ComPtr<IShellLinkW> shellLink;
  ComPtr<IPersistFile> file;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&shellLink))) ||
      FAILED(shellLink.As(&file)) || FAILED(file->Load(link.c_str(), STGM_READ))) {
    return std::nullopt;
  }
  wchar_t text[MAX_PATH + 1] = {};
  Shortcut shortcut;
  // SLGP_RAWPATH returns the path as stored, with any environment variables unexpanded. A shortcut
  // without a readable target is no result at all, whereas the fields below merely stay empty when
  // their call fails.
  if (FAILED(shellLink->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) return std::nullopt;
  shortcut.target = text;
  // Emptied before each call, so that one which writes nothing cannot pass on the previous field's
  // text.
  text[0] = L'\0';
  if (SUCCEEDED(shellLink->GetWorkingDirectory(text, MAX_PATH))) shortcut.workingDirectory = text;
  text[0] = L'\0';
  if (SUCCEEDED(shellLink->GetIconLocation(text, MAX_PATH, &shortcut.iconIndex))) shortcut.iconFile = text;
  text[0] = L'\0';
  if (SUCCEEDED(shellLink->GetDescription(text, MAX_PATH))) shortcut.description = text;
  return shortcut;
}

std::vector<std::wstring> installedProducts() {
  std::vector<std::wstring> codes;
  for (DWORD index = 0;; ++index) {
    // A product code is a GUID in braces: 38 characters and the terminating NUL.
    wchar_t code[39] = {};
    // The index must start at 0 and grow by one per call. Any error ends the list, not only the
    // end of the products.
    if (MsiEnumRelatedProductsW(kUpgradeCode, 0, index, code) != ERROR_SUCCESS) break;
    codes.emplace_back(code);
  }
  return codes;
}

std::optional<std::wstring> productInfo(const std::wstring& productCode, const wchar_t* property) {
  wchar_t value[1024];
  DWORD length = static_cast<DWORD>(std::size(value));
  // length goes in as the buffer's size and comes back as the number of characters without the
  // NUL. A value that does not fit gives nullopt.
  if (MsiGetProductInfoW(productCode.c_str(), property, value, &length) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value, length);
}

void removeEveryInstalledVersion() {
  // The list is complete before the first removal, so uninstalling a product cannot disturb the
  // enumeration by index.
  for (const std::wstring& code : installedProducts()) {
    const e2e::RunResult result = msiexec({L"/x", code, L"/qn"});
    EXPECT_EQ(result.exitCode, 0u) << "msiexec /x " << e2e::narrow(code);
  }
}

// Looks in the user's key and in both views of the machine's key, and returns every match, so that
// a caller can detect duplicates. A place that cannot be opened is skipped.
std::vector<UninstallEntry> uninstallEntriesNamed(std::wstring_view displayName) {
  struct Place {
    const wchar_t* name;
    HKEY root;
    REGSAM view;
  };
  // The view is named explicitly, so the result does not depend on whether the test itself is a
  // 32-bit or a 64-bit program.
  const Place places[] = {{L"HKCU", HKEY_CURRENT_USER, KEY_WOW64_64KEY},
                          {L"HKLM", HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
                          {L"HKLM (32-bit)", HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}};
  std::vector<UninstallEntry> entries;
  for (const Place& place : places) {
    UniqueKey uninstall;
    if (RegOpenKeyExW(place.root, kUninstallKey, 0, KEY_READ | place.view, uninstall.receive()) !=
        ERROR_SUCCESS) {
      continue;
    }
    for (DWORD index = 0;; ++index) {
      // Registry key names have at most 255 characters, so the buffer also holds the NUL.
      wchar_t name[256];
      DWORD nameLength = static_cast<DWORD>(std::size(name));
      const LSTATUS status =
          RegEnumKeyExW(uninstall.get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      UniqueKey entry;
      if (status != ERROR_SUCCESS ||
          RegOpenKeyExW(uninstall.get(), name, 0, KEY_READ | place.view, entry.receive()) != ERROR_SUCCESS) {
        continue;
      }
      std::map<std::wstring, std::wstring> values = readValues(entry.get());
      // operator[] gives an empty text for an entry without a DisplayName, so such an entry does
      // not match a product's name.
      if (values[L"DisplayName"] == displayName) entries.push_back({place.name, name, std::move(values)});
    }
  }
  return entries;
}

std::optional<std::wstring> versionString(const fs::path& file, std::wstring_view name) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  std::vector<BYTE> info(size);
  // A size of 0 means that the file has no version block or cannot be read.
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, info.data())) return std::nullopt;
  const std::wstring path = L"\\StringFileInfo\\040904b0\\" + std::wstring(name);
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || value == nullptr) return std::nullopt;
  // Makes a copy, because value points into info, which ends with this function.
  return std::wstring(static_cast<const wchar_t*>(value));
}

// Lists files and folders in a form that can be compared between two moments or two folders. A
// missing folder gives an empty list.
std::vector<std::wstring> treeListing(const fs::path& folder) {
  std::vector<std::wstring> listing;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    // Relative to folder, so the location does not matter. Files also carry their size: "sub\a.txt
    // 12" for 12 bytes.
    std::wstring line = fs::relative(entry.path(), folder, error).native();
    if (entry.is_regular_file(error)) line += L" " + std::to_wstring(entry.file_size(error));
    listing.push_back(line);
  }
  // The iteration order of a directory is unspecified, so without sorting two equal trees could
  // give different lists.
  std::sort(listing.begin(), listing.end());
  return listing;
}

void InstallerTest::SetUp() {
  // Clears what an earlier test left installed, even one that stopped halfway. The assertions come
  // afterwards, and if one fails GoogleTest skips the test body.
  removeEveryInstalledVersion();
  ASSERT_EQ(installedProducts(), std::vector<std::wstring>{}) << "a version stays installed";
  ASSERT_FALSE(e2e::pathExists(installFolder())) << "left over: " << e2e::utf8Path(installFolder());
  ASSERT_FALSE(e2e::pathExists(startMenuShortcut())) << "left over: " << e2e::utf8Path(startMenuShortcut());
  ASSERT_FALSE(e2e::pathExists(desktopShortcut())) << "left over: " << e2e::utf8Path(desktopShortcut());
}

}  // namespace package_test
