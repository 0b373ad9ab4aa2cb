// A quiet per-user install under Wine: the files, the shortcuts, the entry in "Apps & features"
// and the installed program starting from its Start-menu shortcut.
#include <windows.h>

#include <msi.h>

#include <gtest/gtest.h>

#include "installer_harness.h"
#include "larkon_version.h"

namespace package_test {
namespace {

// Adds nothing to the base; it gives these tests their suite name. InstallerTest::SetUp runs
// before each of them and starts it with no version installed.
class Install : public InstallerTest {};

TEST_F(Install, PutsTheProgramAndItsNoticesInTheUsersProgramsFolderWithAStartMenuShortcut) {
  // installQuietly records the reason for a failure itself; the assertion only keeps the checks
  // below from running without an installation.
  ASSERT_TRUE(installQuietly(Build::release));

  for (const wchar_t* name : {L"LarkonHelper.exe", L"THIRD_PARTY_NOTICES.txt"}) {
    SCOPED_TRACE(narrow(name));
    const std::optional<std::string> installed = readFile(installFolder() / name);
    ASSERT_TRUE(installed) << "missing in " << utf8Path(installFolder());
    // readFile gives an optional, and an empty one never equals a string, so an unreadable
    // packaged file fails here too.
    EXPECT_EQ(*installed, readFile(packageFolder(Build::release) / name)) << "not the packaged file";
  }
  const std::optional<Shortcut> shortcut = readShortcut(startMenuShortcut());
  ASSERT_TRUE(shortcut) << "no shortcut " << utf8Path(startMenuShortcut());
  EXPECT_EQ(shortcut->target, installFolder() / L"LarkonHelper.exe");
  // Appending an empty name gives a path a trailing separator if it has none, so the two sides
  // match whether or not the shortcut stores one.
  EXPECT_EQ(fs::path(shortcut->workingDirectory) / L"", installFolder() / L"");
  EXPECT_EQ(shortcut->description, L"Larkon Helper");
  // Windows Installer keeps the package's icon in the user's profile and points the shortcut there.
  EXPECT_EQ(shortcut->iconIndex, 0);
  const std::optional<std::string> icon = readFile(shortcut->iconFile);
  ASSERT_TRUE(icon) << "no icon file " << utf8Path(shortcut->iconFile);
  EXPECT_EQ(*icon, readFile(expectedIcon())) << "not resources/larkon.ico";
  EXPECT_FALSE(pathExists(desktopShortcut())) << "a desktop shortcut nobody asked for";
}

TEST_F(Install, AppsAndFeaturesListsOneEntryWithTheVersionBlocksNamePublisherAndVersion) {
  ASSERT_TRUE(installQuietly(Build::release));
  const fs::path program = installFolder() / L"LarkonHelper.exe";
  // The expected texts come from the installed program itself, so this test fails as soon as the
  // entry and the version block disagree. The check against LARKON_VERSION_TEXT then ties both to
  // the build's version.
  const std::optional<std::wstring> productName = versionString(program, L"ProductName");
  const std::optional<std::wstring> company = versionString(program, L"CompanyName");
  const std::optional<std::wstring> version = versionString(program, L"ProductVersion");
  ASSERT_TRUE(productName && company && version) << "no version block in the installed program";
  EXPECT_EQ(narrow(*version), LARKON_VERSION_TEXT);

  const std::vector<std::wstring> products = installedProducts();
  // Needed before front() is used below, and proof that exactly one product is registered.
  ASSERT_EQ(products.size(), 1u);
  const std::vector<UninstallEntry> entries = uninstallEntriesNamed(*productName);
  ASSERT_EQ(entries.size(), 1u);
  const UninstallEntry& entry = entries.front();
  // Windows writes a per-user package's entry under HKCU; Wine 8 writes it under HKLM.
  std::printf("package: the uninstall entry is under %s\\...\\Uninstall\\%s\n", narrow(entry.place).c_str(),
              narrow(entry.keyName).c_str());
  // Records where the entry was found in the test report, since the place is allowed to differ
  // between Windows and Wine.
  RecordProperty("uninstall_entry_place", narrow(entry.place));
  EXPECT_NE(entry.place, L"HKLM (32-bit)") << "a 64-bit package's entry is in the 64-bit view";
  // Windows Installer names the uninstall key after the product code.
  EXPECT_EQ(entry.keyName, products.front());

  // The registry values arrive as text, numbers included, so a REG_DWORD of 1 is compared as "1".
  // InstallLocation is expected with a trailing backslash, which the empty path element adds.
  const struct {
    const wchar_t* value;
    std::wstring expected;
  } rows[] = {
      {L"DisplayName", *productName},
      {L"DisplayVersion", *version},
      {L"Publisher", *company},
      {L"UninstallString", L"MsiExec.exe /X" + products.front()},
      {L"InstallLocation", (installFolder() / L"").native()},
      {L"WindowsInstaller", L"1"},
      {L"NoModify", L"1"},
      {L"NoRepair", L"1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(narrow(row.value));
    // find keeps a missing value apart from an empty one, and operator[] is not available on a
    // const map.
    const auto found = entry.values.find(row.value);
    ASSERT_NE(found, entry.values.end()) << "value missing";
    EXPECT_EQ(found->second, row.expected);
  }
  // The entry's icon is the package's product icon, which Windows Installer keeps for it.
  const std::optional<std::wstring> iconPath = productInfo(products.front(), INSTALLPROPERTY_PRODUCTICON);
  ASSERT_TRUE(iconPath) << "no product icon";
  // Compares the icon's content, because Windows Installer chooses the path of its copy. Two
  // unreadable files would compare equal as empty optionals, but the first test also asserts that
  // the expected icon matches a file it could read.
  EXPECT_EQ(readFile(*iconPath), readFile(expectedIcon())) << narrow(*iconPath);
}

struct DesktopCase {
  const char* name;
  // Handed to msiexec as further arguments after /qn, one NAME=value each.
  std::vector<std::wstring> properties;
  bool desktopShortcut;
};

// Covers the default and both explicit settings, each with an installation and a removal of its
// own.
TEST_F(Install, MakesADesktopShortcutOnlyWhenAskedWithDesktopShortcutOne) {
  const DesktopCase cases[] = {
      {"not asked", {}, false},
      {"DESKTOP_SHORTCUT=1", {L"DESKTOP_SHORTCUT=1"}, true},
      {"DESKTOP_SHORTCUT=0", {L"DESKTOP_SHORTCUT=0"}, false},
  };
  for (const DesktopCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(installQuietly(Build::release, c.properties));
    EXPECT_TRUE(pathExists(startMenuShortcut()));
    const std::optional<Shortcut> shortcut = readShortcut(desktopShortcut());
    // Checks both directions: the shortcut must exist when it was asked for and must be absent
    // otherwise.
    EXPECT_EQ(shortcut.has_value(), c.desktopShortcut);
    if (shortcut) {
      EXPECT_EQ(shortcut->target, installFolder() / L"LarkonHelper.exe");
    }
    // SetUp runs once per test, not once per round, so each round has to remove its installation
    // before the next. This also shows that the removal takes the desktop shortcut away.
    removeEveryInstalledVersion();
    EXPECT_FALSE(pathExists(desktopShortcut())) << "left behind by the removal";
  }
}

TEST_F(Install, TheProgramStartsFromItsShortcutAndAsksForTheMissingRuntime) {
  ASSERT_TRUE(installQuietly(Build::release));
  const std::optional<Shortcut> shortcut = readShortcut(startMenuShortcut());
  ASSERT_TRUE(shortcut);

  // As the shell starts a shortcut: its target in its working folder. There is no WebView2 runtime
  // under Wine, so the program asks whether to open the download page; the answer is No.
  std::optional<e2e::Prompt> prompt;
  e2e::RunOptions options;
  // Target and working folder are taken from the shortcut, so a wrong value in the .lnk file shows
  // up here as a failed start.
  options.program = shortcut->target;
  options.currentDirectory = shortcut->workingDirectory;
  // Runs while the program is up. It captures prompt by reference so that the checks after
  // runProgram can read it, and it answers No so that the program can go on to its end. Without a
  // prompt the optional stays empty, and the assertion below reports the standard error.
  options.whileRunning = [&](const e2e::RunningProgram&) {
    prompt = e2e::waitForPrompt(L"Larkon Helper");
    if (prompt) e2e::answerPrompt(prompt->box, IDNO);
  };
  const e2e::RunResult result = e2e::runProgram(options);
  ASSERT_TRUE(result.started) << result.startError;
  EXPECT_FALSE(result.timedOut);
  ASSERT_TRUE(prompt) << "no prompt; standard error: " << result.standardError;
  EXPECT_NE(prompt->text.find("WebView2"), std::string::npos) << prompt->text;
  // The order counts as well: Yes first, then No, and no third button.
  EXPECT_EQ(prompt->buttonIds, (std::vector<int>{IDYES, IDNO}));
  // Declining the download is expected to be a normal end, not an error.
  EXPECT_EQ(result.exitCode, 0u);
}

}  // namespace
}  // namespace package_test
