// Tree deletion and folder creation on real files under Wine (or Windows).
#include "base/win/file_system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/wide.h"
#include "base/win/executable_path.h"
#include "base/win/unique_handle.h"
#include "windows/startup.h"

namespace larkon {
namespace {

class RealFiles : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    // Wine reuses process ids quickly, so the tick count keeps roots of successive runs apart.
    root_ = narrow(temp) + "larkon-fs-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64()) + "-" + test->name();
    ASSERT_TRUE(createFolderWithParents(fileSystemPath(root_)));
  }
  void TearDown() override {
    WindowsFileSystem fileSystem;
    deleteTree(fileSystem, fileSystemPath(root_));
  }

  std::string at(std::string_view relative) const { return root_ + "\\" + std::string(relative); }

  void makeFolder(std::string_view relative) const {
    ASSERT_TRUE(createFolderWithParents(fileSystemPath(at(relative)))) << relative;
  }
  void makeFile(std::string_view relative, DWORD attributes = FILE_ATTRIBUTE_NORMAL) const {
    const UniqueHandle file(CreateFileW(fileSystemPath(at(relative)).c_str(), GENERIC_WRITE, 0,
                                        nullptr, CREATE_NEW, attributes, nullptr));
    ASSERT_TRUE(file.valid()) << relative << " error " << GetLastError();
    DWORD written = 0;
    WriteFile(file.get(), "data", 4, &written, nullptr);
  }
  bool exists(std::string_view relative) const {
    return GetFileAttributesW(fileSystemPath(at(relative)).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::string root_;
};

TEST_F(RealFiles, PurgeDeletesTheThreeCachesAndNothingElse) {
  const std::string profile = "LarkonHelper";
  for (const char* folder : {"Cache\\Cache_Data", "Code Cache\\js\\index-dir", "Service Worker\\CacheStorage\\a1",
                             "Local Storage\\leveldb", "Network"}) {
    makeFolder(profile + "\\EBWebView\\Default\\" + folder);
  }
  makeFile(profile + "\\EBWebView\\Default\\Cache\\Cache_Data\\data_0");
  makeFile(profile + "\\EBWebView\\Default\\Code Cache\\js\\index-dir\\the-real-index");
  makeFile(profile + "\\EBWebView\\Default\\Service Worker\\CacheStorage\\a1\\index.txt");
  makeFile(profile + "\\EBWebView\\Default\\Local Storage\\leveldb\\000003.log");
  makeFile(profile + "\\EBWebView\\Default\\Network\\Cookies");
  makeFile(profile + "\\EBWebView\\Default\\Preferences");
  makeFile(profile + "\\EBWebView\\Local State");

  purgeCacheFolders(at(profile));

  for (const char* gone : {"Cache", "Code Cache", "Service Worker"}) {
    EXPECT_FALSE(exists(profile + "\\EBWebView\\Default\\" + gone)) << gone;
  }
  for (const char* kept : {"Local Storage\\leveldb\\000003.log", "Network\\Cookies", "Preferences"}) {
    EXPECT_TRUE(exists(profile + "\\EBWebView\\Default\\" + kept)) << kept;
  }
  EXPECT_TRUE(exists(profile + "\\EBWebView\\Local State"));
}

TEST_F(RealFiles, PurgeOfAFirstRunProfileDoesNothing) {
  purgeCacheFolders(at("LarkonHelper"));
  EXPECT_FALSE(exists("LarkonHelper"));
}

// With APPDATA empty the profile folder is the relative "LarkonHelper" in the current directory.
TEST_F(RealFiles, PurgeWorksOnARelativeProfilePath) {
  makeFolder("LarkonHelper\\EBWebView\\Default\\Code Cache\\wasm");
  makeFile("LarkonHelper\\EBWebView\\Default\\Code Cache\\wasm\\index");
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(wide(root_).c_str()));
  purgeCacheFolders(profileFolderPath(""));
  SetCurrentDirectoryW(previous);
  EXPECT_FALSE(exists("LarkonHelper\\EBWebView\\Default\\Code Cache"));
  EXPECT_TRUE(exists("LarkonHelper\\EBWebView\\Default"));
}

TEST_F(RealFiles, AFileNamedLikeTheCacheFolderIsDeleted) {
  makeFolder("p\\EBWebView\\Default");
  makeFile("p\\EBWebView\\Default\\Cache");
  purgeCacheFolders(at("p"));
  EXPECT_FALSE(exists("p\\EBWebView\\Default\\Cache"));
  EXPECT_TRUE(exists("p\\EBWebView\\Default"));
}

TEST_F(RealFiles, ReadOnlyFilesNestedTreesAndCyrillicNamesAreDeleted) {
  makeFolder("Cache\\Кэш\\вложенная папка\\ещё");
  makeFile("Cache\\Кэш\\файл — ё.txt");
  makeFile("Cache\\Кэш\\вложенная папка\\ещё\\только чтение.bin", FILE_ATTRIBUTE_READONLY);
  makeFile("Cache\\read-only", FILE_ATTRIBUTE_READONLY);
  WindowsFileSystem fileSystem;
  EXPECT_TRUE(deleteTree(fileSystem, fileSystemPath(at("Cache"))));
  EXPECT_FALSE(exists("Cache"));
}

TEST_F(RealFiles, PathsBeyond260CharactersAreDeleted) {
  std::string deep = "Cache";
  while (deep.size() < 400) deep += "\\a-rather-long-folder-name-of-a-deep-cache-tree";
  makeFolder(deep);
  makeFile(deep + "\\f_000001");
  ASSERT_GT(at(deep).size(), 400u);
  WindowsFileSystem fileSystem;
  EXPECT_TRUE(deleteTree(fileSystem, fileSystemPath(at("Cache"))));
  EXPECT_FALSE(exists("Cache"));
}

// As when a second instance starts while the first one's browser runs.
TEST_F(RealFiles, AFileHeldOpenByAnotherProcessIsSkippedAndEverythingElseIsDeleted) {
  makeFolder("Cache\\held-here");
  makeFolder("Cache\\other");
  makeFile("Cache\\held-here\\in-use");
  makeFile("Cache\\held-here\\sibling");
  makeFile("Cache\\other\\x");
  makeFile("Cache\\z");
  const std::string ready = at("ready"), release = at("release");
  std::wstring command = L"file_holder \"" + wide(at("Cache\\held-here\\in-use")) + L"\" \"" +
                         wide(ready) + L"\" \"" + wide(release) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW((executableFolder() + L"\\file_holder.exe").c_str(), command.data(),
                             nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  const UniqueHandle holder(process.hProcess);
  const UniqueHandle holderThread(process.hThread);
  for (int waited = 0; !exists("ready") && waited < 30000; waited += 20) Sleep(20);
  ASSERT_TRUE(exists("ready"));

  WindowsFileSystem fileSystem;
  const bool emptied = deleteTree(fileSystem, fileSystemPath(at("Cache")));
  makeFile("release");
  WaitForSingleObject(holder.get(), 30000);

  EXPECT_FALSE(emptied);
  EXPECT_TRUE(exists("Cache\\held-here\\in-use"));
  EXPECT_FALSE(exists("Cache\\held-here\\sibling"));
  EXPECT_FALSE(exists("Cache\\other"));
  EXPECT_FALSE(exists("Cache\\z"));
}

TEST_F(RealFiles, FolderCreationWithParentsAndWithAFileInTheWay) {
  EXPECT_TRUE(createFolderWithParents(fileSystemPath(at("a\\b\\c"))));
  EXPECT_TRUE(exists("a\\b\\c"));
  EXPECT_TRUE(createFolderWithParents(fileSystemPath(at("a\\b\\c"))));  // already there
  makeFile("a\\file");
  EXPECT_FALSE(createFolderWithParents(fileSystemPath(at("a\\file"))));
  EXPECT_FALSE(createFolderWithParents(fileSystemPath(at("a\\file\\below"))));
}

TEST(FileSystemPath, RelativePathsAreTakenFromTheCurrentDirectory) {
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  std::wstring expected = std::wstring(L"\\\\?\\") + current;
  if (expected.back() != L'\\') expected += L'\\';
  EXPECT_EQ(fileSystemPath("LarkonHelper"), expected + L"LarkonHelper");
  EXPECT_EQ(fileSystemPath("C:\\x\\..\\y"), L"\\\\?\\C:\\y");
}

}  // namespace
}  // namespace larkon
