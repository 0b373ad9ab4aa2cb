// Removal with the command that the uninstall entry names: everything the installer put down goes,
// the program's profile folder (the user's logins and settings) stays byte for byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>

#include "base/win/unique_handle.h"
#include "installer_harness.h"

namespace package_test {
namespace {

// The inherited TearDown also runs after a failed ASSERT, so a test that stops half-way leaves no
// installed product behind for the next one.
class Removal : public InstallerTest {};

// Random bytes, as an encrypted cookie store holds.
std::string cookieStore() {
  // The fixed seed gives the same 65,536 bytes on every run, so a failure can be reproduced.
  std::mt19937 generator(20240601);
  std::string bytes(64 * 1024, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// The uninstall entry's UninstallString split into program and arguments ("MsiExec.exe /X{...}").
std::vector<std::wstring> uninstallCommandArguments(const std::wstring& command) {
  // Splits at the first blank only: "MsiExec.exe /X{...}" gives the single argument "/X{...}", and
  // a command without a blank gives none. The program name is dropped because msiexec() supplies
  // it.
  std::vector<std::wstring> arguments;
  const size_t space = command.find(L' ');
  if (space != std::wstring::npos) arguments.push_back(command.substr(space + 1));
  return arguments;
}

TEST_F(Removal, TheEntrysUninstallCommandRemovesWhatWasInstalledAndKeepsTheProfile) {
  const fs::path cookies = profileFolder() / L"EBWebView" / L"Default" / L"Network" / L"Cookies";
  const std::string cookieBytes = cookieStore();
  ASSERT_TRUE(e2e::writeFile(cookies, cookieBytes));
  ASSERT_TRUE(e2e::writeFile(profileFolder() / L"EBWebView" / L"Local State", "{\"profile\":{}}"));
  // Taken before the install, so the comparison at the end covers both installing and removing.
  const std::vector<std::wstring> profileBefore = treeListing(profileFolder());
  // Has to be remembered now: after the removal nothing tells whether the folder was there before
  // the install.
  const bool programsFolderExisted = pathExists(installFolder().parent_path());

  ASSERT_TRUE(installQuietly(Build::release, {L"DESKTOP_SHORTCUT=1"}));
  const std::vector<UninstallEntry> entries = uninstallEntriesNamed(L"Larkon Helper");
  ASSERT_EQ(entries.size(), 1u);
  const std::wstring command = entries.front().values.at(L"UninstallString");
  // rfind from position 0 is a starts-with test. The blank in the prefix guarantees that the split
  // below finds an argument.
  ASSERT_EQ(command.rfind(L"MsiExec.exe ", 0), 0u) << narrow(command);

  std::vector<std::wstring> arguments = uninstallCommandArguments(command);
  arguments.push_back(L"/qn");
  const e2e::RunResult removed = msiexec(arguments);
  ASSERT_TRUE(removed.started) << removed.startError;
  EXPECT_EQ(removed.exitCode, 0u);

  EXPECT_EQ(installedProducts(), std::vector<std::wstring>{});
  EXPECT_EQ(uninstallEntriesNamed(L"Larkon Helper").size(), 0u);
  for (const fs::path& gone : {installFolder(), startMenuShortcut(), desktopShortcut()}) {
    EXPECT_FALSE(pathExists(gone)) << utf8Path(gone);
  }
  if (!programsFolderExisted) {
    EXPECT_FALSE(pathExists(installFolder().parent_path())) << "the installer made it, and it is empty";
  }
  larkon::UniqueKey installerKey;
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Larkon Helper", 0, KEY_READ, installerKey.receive()),
            ERROR_SUCCESS)
      << "the installer's key paths stay in HKCU\\Software\\Larkon Helper";

  // The tree listing holds only paths and sizes, so a change that keeps the file's length shows up
  // only in this comparison of the bytes.
  EXPECT_EQ(readFile(cookies), cookieBytes) << "the cookie store changed";
  EXPECT_EQ(treeListing(profileFolder()), profileBefore);
}

}  // namespace
}  // namespace package_test
