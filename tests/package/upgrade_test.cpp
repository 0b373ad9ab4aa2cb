// Installing over an installed version: a newer version or a rebuild of the same one replaces it
// in place (one entry, the new program); an older one is refused with a message.
#include <windows.h>

#include <msi.h>

#include <gtest/gtest.h>

#include "installer_harness.h"
#include "larkon_version.h"

namespace package_test {
namespace {

class Upgrade : public InstallerTest {
 protected:
  // The one installed product, its version, and the one entry that Apps & features lists.
  void expectOnlyInstalled(Build build, const char* version) {
    const std::vector<std::wstring> products = installedProducts();
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(productInfo(products.front(), INSTALLPROPERTY_VERSIONSTRING), wideVersion(version));
    const std::vector<UninstallEntry> entries = uninstallEntriesNamed(L"Larkon Helper");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().keyName, products.front());
    EXPECT_EQ(entries.front().values.at(L"DisplayVersion"), wideVersion(version));

    const fs::path program = installFolder() / L"LarkonHelper.exe";
    EXPECT_EQ(readFile(program), readFile(packageFolder(build) / L"LarkonHelper.exe"));
    EXPECT_EQ(versionString(program, L"ProductVersion"), wideVersion(version));
    EXPECT_TRUE(readShortcut(startMenuShortcut()));
  }

  static std::wstring wideVersion(const char* version) { return e2e::wide(version); }
};

TEST_F(Upgrade, ANewerVersionReplacesTheOlderInPlace) {
  ASSERT_TRUE(installQuietly(Build::release));
  ASSERT_TRUE(installQuietly(Build::newer));
  expectOnlyInstalled(Build::newer, PACKAGE_TEST_NEWER_VERSION);
}

TEST_F(Upgrade, ARebuildOfTheSameVersionReplacesItInPlace) {
  ASSERT_TRUE(installQuietly(Build::release));
  const std::vector<std::wstring> before = installedProducts();
  ASSERT_TRUE(installQuietly(Build::rebuild));
  expectOnlyInstalled(Build::rebuild, LARKON_VERSION_TEXT);
  EXPECT_NE(installedProducts(), before) << "the rebuild has a product code of its own";
}

TEST_F(Upgrade, AnOlderVersionOverANewerIsRefusedWithAMessage) {
  ASSERT_TRUE(installQuietly(Build::newer));
  const std::optional<fs::path> older = installerOf(Build::release);
  ASSERT_TRUE(older);

  // With basic UI, as an administrator would see it: the refusal is a message box.
  std::optional<e2e::Prompt> message;
  const e2e::RunResult refused = msiexec({L"/i", older->native(), L"/qb"}, [&](const e2e::RunningProgram&) {
    message = waitForInstallerMessage();
    if (message) e2e::closePrompt(message->box, e2e::PromptClosing::closeMessage);
  });
  ASSERT_TRUE(refused.started) << refused.startError;
  EXPECT_FALSE(refused.timedOut);
  EXPECT_EQ(refused.exitCode, static_cast<DWORD>(ERROR_INSTALL_FAILURE));
  ASSERT_TRUE(message) << "no message box";
  EXPECT_EQ(message->text,
            "A newer version of Larkon Helper is already installed. To install this older version, "
            "first remove Larkon Helper in Apps & features.");

  // Quietly, as a deployment tool runs it: refused all the same.
  const e2e::RunResult quiet = msiexec({L"/i", older->native(), L"/qn"});
  EXPECT_EQ(quiet.exitCode, static_cast<DWORD>(ERROR_INSTALL_FAILURE));
  expectOnlyInstalled(Build::newer, PACKAGE_TEST_NEWER_VERSION);
}

}  // namespace
}  // namespace package_test
