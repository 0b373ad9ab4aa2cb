// Tree deletion and folder creation on real files under Wine (or Windows).
#include "base/win/file_system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <utility>

#include "base/wide.h"
#include "base/win/environment.h"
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
  // Starts one of the test's helper programs (next to the test) with quoted arguments.
  static UniqueHandle startHelper(const wchar_t* helper, std::initializer_list<std::string> arguments) {
    const std::wstring program = executableFolder() + L"\\" + helper + L".exe";
    std::wstring command = helper;
    for (const std::string& argument : arguments) command += L" \"" + wide(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
      return UniqueHandle();
    }
    const UniqueHandle thread(process.hThread);
    return UniqueHandle(process.hProcess);
  }
  // What another process gets when it tries to rename from to to: 0, or the system error code.
  DWORD renameByAnotherProcess(std::string_view from, std::string_view to) const {
    const UniqueHandle renamer = startHelper(L"file_renamer", {at(from), at(to)});
    DWORD exitCode = 0xFFFFFFFF;
    if (renamer.valid() && WaitForSingleObject(renamer.get(), 30000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(renamer.get(), &exitCode);
    }
    return exitCode;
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

// Another process holds an entry of the cache open without FILE_SHARE_DELETE: a file, as when a
// second instance starts while the first one's browser runs, or a folder, as when it is another
// process's current directory, the cache folder itself among them. The entry stays, everything in
// and around it that can go goes.
TEST_F(RealFiles, AnEntryHeldOpenByAnotherProcessStaysAndEverythingElseIsDeleted) {
  const std::string cache = "p\\EBWebView\\Default\\Cache";
  const auto inCache = [&](std::string_view entry) {
    return entry.empty() ? cache : cache + "\\" + std::string(entry);
  };
  struct Case {
    const char* name;
    const char* held;  // in the cache folder; "" for the cache folder itself
    std::vector<const char*> kept, gone;
  };
  const Case cases[] = {
      {"a file", "held-here\\in-use", {"held-here\\in-use"}, {"held-here\\sibling", "other", "z"}},
      {"a folder, which is emptied", "held-here", {"held-here"},
       {"held-here\\in-use", "held-here\\sibling", "other", "z"}},
      {"the cache folder itself, which is emptied", "", {""}, {"held-here", "other", "z"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    for (const char* folder : {"held-here", "other"}) makeFolder(inCache(folder));
    for (const char* file : {"held-here\\in-use", "held-here\\sibling", "other\\x", "z"}) {
      makeFile(inCache(file));
    }
    const UniqueHandle holder =
        startHelper(L"file_holder", {at(inCache(row.held)), at("ready"), at("release")});
    ASSERT_TRUE(holder.valid());
    for (int waited = 0; !exists("ready") && waited < 30000; waited += 20) Sleep(20);
    ASSERT_TRUE(exists("ready"));

    purgeCacheFolders(at("p"));
    makeFile("release");
    WaitForSingleObject(holder.get(), 30000);

    for (const char* entry : row.kept) EXPECT_TRUE(exists(inCache(entry))) << entry;
    for (const char* entry : row.gone) EXPECT_FALSE(exists(inCache(entry))) << entry;
    // The next row starts afresh.
    for (const char* marker : {"ready", "release"}) ASSERT_TRUE(DeleteFileW(fileSystemPath(at(marker)).c_str()));
    purgeCacheFolders(at("p"));
    ASSERT_FALSE(exists(cache));
  }
}

// The real file system with a pause: runs a step once, when the deletion is about to list a
// folder of the given name that it has opened.
class PausingFileSystem : public WindowsFileSystem {
 public:
  PausingFileSystem(std::wstring folder, std::function<void()> pause)
      : pauseIn_(std::move(folder)), pause_(std::move(pause)) {}

  using WindowsFileSystem::open;
  Handle open(const Handle& folder, const Name& name, Access access) {
    lastOpened_ = name;
    return WindowsFileSystem::open(folder, name, access);
  }
  std::vector<ListedEntry<Name>> list(const Handle& folder) {
    if (lastOpened_ == pauseIn_ && pause_) std::exchange(pause_, nullptr)();
    return WindowsFileSystem::list(folder);
  }

 private:
  std::wstring pauseIn_, lastOpened_;
  std::function<void()> pause_;
};

// Every folder from the cache folder down to the one being emptied is held: another process
// cannot rename any of them away (to put a junction in its place), while it can rename others.
TEST_F(RealFiles, WhileThePurgeWorksInAFolderNoOtherProcessCanRenameItOrTheFoldersAboveIt) {
  makeFolder("Cache\\outer\\inner");
  makeFile("Cache\\outer\\inner\\file");
  makeFile("Cache\\z");
  makeFolder("elsewhere");
  DWORD inner = 0, outer = 0, cache = 0, elsewhere = 0xFFFFFFFF;
  PausingFileSystem fileSystem(L"inner", [&] {
    inner = renameByAnotherProcess("Cache\\outer\\inner", "Cache\\outer\\moved");
    outer = renameByAnotherProcess("Cache\\outer", "Cache\\moved");
    cache = renameByAnotherProcess("Cache", "Cache-moved");
    elsewhere = renameByAnotherProcess("elsewhere", "elsewhere-moved");
  });
  EXPECT_TRUE(deleteTree(fileSystem, fileSystemPath(at("Cache"))));
  EXPECT_EQ(inner, DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_EQ(outer, DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_EQ(cache, DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_EQ(elsewhere, 0u);
  EXPECT_FALSE(exists("Cache"));
  EXPECT_FALSE(exists("Cache-moved"));
}

// The folders above the cache folder are not held (a junction there is followed). Renaming one
// of them in the middle of the purge, and building a look-alike tree in its place, does not
// redirect the purge: it lists and opens entries only through the folders it holds, wherever
// they now are. (Windows may refuse the rename while something below is open.)
TEST_F(RealFiles, AFolderAboveTheCacheFolderSwappedDuringThePurgeDoesNotRedirectIt) {
  makeFolder("p\\Default\\Cache\\a");
  makeFile("p\\Default\\Cache\\a\\data_0");
  makeFile("p\\Default\\Cache\\index");
  bool swapped = false;
  PausingFileSystem fileSystem(L"a", [&] {
    swapped = MoveFileExW(fileSystemPath(at("p\\Default")).c_str(),
                          fileSystemPath(at("p\\Default-moved")).c_str(), 0) != 0;
    if (!swapped) return;
    makeFolder("p\\Default\\Cache\\a");
    makeFile("p\\Default\\Cache\\a\\precious");
    makeFile("p\\Default\\Cache\\precious");
  });
  const bool emptied = deleteTree(fileSystem, fileSystemPath(at("p\\Default\\Cache")));
  if (swapped) {
    EXPECT_TRUE(exists("p\\Default\\Cache\\a\\precious"));
    EXPECT_TRUE(exists("p\\Default\\Cache\\precious"));
    // Not asserted: that the moved tree is gone. Windows deletes an entry through its handle,
    // wherever it is; Wine 8 unlinks it at close by the path it was opened under, which is now
    // the look-alike's, so under Wine the moved entries stay.
  } else {
    EXPECT_TRUE(emptied);
    EXPECT_FALSE(exists("p\\Default\\Cache"));
  }
}

// Folder links made on the Linux side, which Wine lists as reparse points while their handles
// report the plain folders they lead to (so they run under Wine only). The fixture
// (tests/unit/linux_links_fixture.cmake), in the folder LARKON_LINUX_LINKS names: outside\precious
// and outside\letters\to-mother; a profile folder p whose Cache holds a link to outside beside
// sub\a and b, and whose Code Cache is itself a link to outside. Wine cannot delete such a link,
// so the links and the Cache folder stay.
TEST(RealFilesWithLinuxLinks, AFolderLinkThatOnlyTheListingShowsIsNeverFollowed) {
  const std::string fixture = environmentVariable("LARKON_LINUX_LINKS");
  ASSERT_FALSE(fixture.empty()) << "LARKON_LINUX_LINKS is not set";
  const auto exists = [&](std::string_view relative) {
    return GetFileAttributesW(fileSystemPath(fixture + "\\" + std::string(relative)).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
  };
  ASSERT_TRUE(exists("p\\EBWebView\\Default\\Cache\\link\\precious"));

  purgeCacheFolders(fixture + "\\p");

  for (const char* kept :
       {"outside", "outside\\precious", "outside\\letters", "outside\\letters\\to-mother"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
  for (const char* gone :
       {"p\\EBWebView\\Default\\Cache\\sub", "p\\EBWebView\\Default\\Cache\\b"}) {
    EXPECT_FALSE(exists(gone)) << gone;
  }
}

// What Wine cannot show, so run on Windows only: under Wine every file carries the archive
// attribute as well, so that no file's only attribute is read-only. Cleared, such a file has no
// attribute left, and Windows takes zero attributes for "no change".
class RealFilesOnWindows : public RealFiles {};

TEST_F(RealFilesOnWindows, AFileWhoseOnlyAttributeIsReadOnlyIsDeleted) {
  makeFolder("Cache");
  makeFile("Cache\\read-only");
  const std::wstring file = fileSystemPath(at("Cache\\read-only"));
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(GetFileAttributesW(file.c_str()), DWORD{FILE_ATTRIBUTE_READONLY});
  // The fallback where Windows lacks the disposition that ignores read-only.
  {
    WindowsFileSystem fileSystem;
    const UniqueHandle opened = fileSystem.open(file, {.remove = true, .changeAttributes = true});
    ASSERT_TRUE(opened);
    EXPECT_TRUE(fileSystem.setReadOnly(opened, false));
  }
  EXPECT_EQ(GetFileAttributesW(file.c_str()), DWORD{FILE_ATTRIBUTE_NORMAL});

  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  WindowsFileSystem fileSystem;
  EXPECT_TRUE(deleteTree(fileSystem, fileSystemPath(at("Cache"))));
  EXPECT_FALSE(exists("Cache"));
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
