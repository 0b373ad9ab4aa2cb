#pragma once
// Harness for the installer tests: the packages that scripts/package made for them, msiexec, the
// current user's folders and shortcuts, the installed products and their uninstall entries. The
// tests run under Wine in a prefix of their own (see package_tests.cmake); the program runs
// through the end-to-end harness (private desktop, timeout, prompt answering).
#include <windows.h>

#include <shlobj.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/e2e_harness.h"

namespace package_test {

namespace fs = std::filesystem;
using e2e::pathExists;
using e2e::readFile;
using e2e::utf8Path;
using e2e::narrow;

// The installer's fixed upgrade code (packaging/larkon.wxs).
inline constexpr wchar_t kUpgradeCode[] = L"{EB58783D-34E0-4888-966B-D6341284D3F7}";

// What tests/package/make_packages wrote beside this program, one folder each: the release
// files, a rebuild of them (same version, new product code), and a build of the next version.
enum class Build { release, rebuild, newer };
fs::path packageFolder(Build build);
// The one .msi in that folder, or nullopt (a test failure says why).
std::optional<fs::path> installerOf(Build build);
// resources/larkon.ico, copied beside this program at configure time.
fs::path expectedIcon();

// msiexec.exe with these arguments, through the end-to-end harness; two minutes at most.
e2e::RunResult msiexec(std::vector<std::wstring> arguments,
                       std::function<void(const e2e::RunningProgram&)> whileRunning = {});
// The message box that Windows Installer shows in the run's private desktop (call from
// whileRunning). Its caption is Windows Installer's own, so any caption is taken.
std::optional<e2e::Prompt> waitForInstallerMessage();

// msiexec /i <package> /qn [properties...]; true when it reports success.
bool installQuietly(Build build, std::vector<std::wstring> properties = {});

// The current user's folders, and where the installer puts things in them.
fs::path knownFolder(const KNOWNFOLDERID& id);
fs::path installFolder();      // %LOCALAPPDATA%\Programs\Larkon Helper
fs::path startMenuShortcut();  // <Start menu>\Programs\Larkon Helper.lnk
fs::path desktopShortcut();    // <Desktop>\Larkon Helper.lnk
fs::path profileFolder();      // %APPDATA%\LarkonHelper, the program's, never the installer's

struct Shortcut {
  fs::path target;
  fs::path workingDirectory;
  fs::path iconFile;
  int iconIndex = 0;
  std::wstring description;
};
// Read with the shell's own IShellLinkW.
std::optional<Shortcut> readShortcut(const fs::path& link);

// Product codes installed under the upgrade code, as Windows Installer enumerates them.
std::vector<std::wstring> installedProducts();
std::optional<std::wstring> productInfo(const std::wstring& productCode, const wchar_t* property);
// Removes every installed version quietly (msiexec /x <product code> /qn).
void removeEveryInstalledVersion();

// An entry that "Apps & features" lists, with its values (REG_DWORD as decimal text). Windows
// writes a per-user package's entry under HKCU, Wine 8 under HKLM; all three places are read.
struct UninstallEntry {
  std::wstring place;  // "HKCU", "HKLM" or "HKLM (32-bit)", and the key's name
  std::wstring keyName;
  std::map<std::wstring, std::wstring> values;
};
std::vector<UninstallEntry> uninstallEntriesNamed(std::wstring_view displayName);

// A string of the file's version block (US English, Unicode), or nullopt.
std::optional<std::wstring> versionString(const fs::path& file, std::wstring_view name);

// Paths and sizes of everything under a folder, sorted, to compare a tree before and after.
std::vector<std::wstring> treeListing(const fs::path& folder);

// Every installer test starts and ends with no version installed: the tests share the prefix's
// registrations, so ctest runs them one at a time.
class InstallerTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { removeEveryInstalledVersion(); }
};

}  // namespace package_test
