// Tree deletion and folder creation on real files under Wine (or Windows).
#include "base/win/file_system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "base/wide.h"
#include "base/win/environment.h"
#include "base/win/executable_path.h"
#include "base/win/unique_handle.h"
#include "base/windows_path.h"
#include "windows/background_deletion.h"
#include "windows/cache_purge.h"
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
  // The names in a folder, without "." and "..".
  std::vector<std::string> entriesOf(std::string_view relative) const {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const UniqueFindHandle search(
        FindFirstFileW(fileSystemPath(at(std::string(relative) + "\\*")).c_str(), &found));
    if (!search) return names;
    do {
      const std::wstring_view name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(narrow(name));
    } while (FindNextFileW(search.get(), &found));
    return names;
  }
  // The tree a cache folder of profile was moved to, as a path relative to the root: the entry of
  // Purge whose name ends in "-<cache>".
  std::optional<std::string> movedCache(std::string_view profile, std::string_view cache) const {
    const std::string purge = std::string(profile) + "\\Purge";
    for (const std::string& name : entriesOf(purge)) {
      if (name.size() > cache.size() && name.ends_with(cache) &&
          name[name.size() - cache.size() - 1] == '-') {
        return purge + "\\" + name;
      }
    }
    return std::nullopt;
  }
  // Polls every 20 ms until the folder holds nothing, up to a minute; true once it is empty.
  bool becomesEmpty(std::string_view relative) const {
    for (int waited = 0; waited < 60000; waited += 20) {
      if (entriesOf(relative).empty()) return true;
      Sleep(20);
    }
    return false;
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

// The start-up's purge moves the three caches into Purge, and the worker deletes them there.
TEST_F(RealFiles, PurgeMovesTheThreeCachesAsideAndTheWorkerDeletesThemAndNothingElse) {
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

  UniqueHandle purge = purgeCacheFolders(at(profile)).purge;

  for (const char* gone : {"Cache", "Code Cache", "Service Worker"}) {
    EXPECT_FALSE(exists(profile + "\\EBWebView\\Default\\" + gone)) << gone;
  }
  ASSERT_TRUE(purge);
  for (const auto& [cache, file] :
       {std::pair{"Cache", "Cache_Data\\data_0"}, {"Code Cache", "js\\index-dir\\the-real-index"},
        {"Service Worker", "CacheStorage\\a1\\index.txt"}}) {
    const std::optional<std::string> moved = movedCache(profile, cache);
    ASSERT_TRUE(moved) << cache;
    EXPECT_TRUE(exists(*moved + "\\" + file)) << cache;
  }
  // Nothing is deleted before begin(), however long it takes to come.
  const BackgroundDeletion deletion = BackgroundDeletion::start(std::move(purge));
  Sleep(300);
  const std::optional<std::string> waiting = movedCache(profile, "Cache");
  EXPECT_TRUE(waiting && exists(*waiting + "\\Cache_Data\\data_0")) << "deleted before begin()";
  deletion.begin();
  EXPECT_TRUE(becomesEmpty(profile + "\\Purge"));
  for (const char* kept : {"Local Storage\\leveldb\\000003.log", "Network\\Cookies", "Preferences"}) {
    EXPECT_TRUE(exists(profile + "\\EBWebView\\Default\\" + kept)) << kept;
  }
  EXPECT_TRUE(exists(profile + "\\EBWebView\\Local State"));
}

// What a process that ended in the middle of its deletion left in Purge goes at the next start:
// read-only files, deep and Cyrillic names, also with no cache to move.
TEST_F(RealFiles, TheWorkerDeletesWhatAnEarlierRunLeftInPurge) {
  makeFolder("p\\Purge\\earlier-Cache\\Кэш\\вложенная папка");
  makeFile("p\\Purge\\earlier-Cache\\Кэш\\вложенная папка\\только чтение.bin",
           FILE_ATTRIBUTE_READONLY);
  makeFile("p\\Purge\\earlier-Cache\\index");
  makeFolder("p\\Purge\\earlier-Code Cache");
  makeFolder("p\\EBWebView\\Default");

  UniqueHandle purge = purgeCacheFolders(at("p")).purge;
  ASSERT_TRUE(purge);
  const BackgroundDeletion deletion = BackgroundDeletion::start(std::move(purge));
  deletion.begin();

  EXPECT_TRUE(becomesEmpty("p\\Purge"));
  EXPECT_TRUE(exists("p\\EBWebView\\Default"));
}

// The end of the process stops the worker: after the entry in hand, within its bound, whether it
// has begun or not; what is left stays in Purge. The tree takes Wine seconds to delete.
TEST_F(RealFiles, TheWorkerStopsWhenAskedAndLeavesTheRestInPurge) {
  constexpr int folders = 50, filesPerFolder = 100;
  for (const bool begun : {false, true}) {
    SCOPED_TRACE(begun ? "deleting" : "not begun");
    const std::string earlier = "p\\Purge\\earlier-Cache";
    for (int folder = 0; folder < folders; ++folder) {
      const std::string path = earlier + "\\d" + std::to_string(folder);
      makeFolder(path);
      for (int file = 0; file < filesPerFolder; ++file) makeFile(path + "\\f" + std::to_string(file));
    }
    makeFolder("p\\EBWebView\\Default");
    makeFile("p\\EBWebView\\Default\\Preferences");
    const auto filesLeft = [&] {
      int files = 0;
      for (int folder = 0; folder < folders; ++folder) {
        files += static_cast<int>(entriesOf(earlier + "\\d" + std::to_string(folder)).size());
      }
      return files;
    };

    BackgroundDeletion deletion = BackgroundDeletion::start(purgeCacheFolders(at("p")).purge);
    if (begun) {
      deletion.begin();
      Sleep(100);
    }
    EXPECT_TRUE(deletion.stop()) << "the worker did not stop within its bound";
    const int left = filesLeft();
    EXPECT_GT(left, 0);
    if (!begun) {
      EXPECT_EQ(left, folders * filesPerFolder);
    }
    Sleep(100);
    EXPECT_EQ(filesLeft(), left) << "the worker went on after it had stopped";
    EXPECT_TRUE(exists("p\\EBWebView\\Default\\Preferences"));
    WindowsFileSystem fileSystem;
    ASSERT_TRUE(deleteTree(fileSystem, fileSystemPath(at("p"))));
  }
}

// The move into Purge never replaces what is there, as the purge relies on: a name taken by a
// file or by an empty folder (which a replacing rename would take the place of) refuses it.
TEST_F(RealFiles, ARenameOntoANameTakenInPurgeIsRefusedAndBothEntriesStay) {
  makeFolder("p\\Purge");
  makeFile("p\\Purge\\taken-by-a-file");
  makeFolder("p\\Purge\\taken-by-an-empty-folder");
  makeFolder("p\\Cache\\Cache_Data");
  makeFile("p\\Cache\\Cache_Data\\data_0");
  WindowsFileSystem fileSystem;
  const UniqueHandle purge = fileSystem.open(fileSystemPath(at("p\\Purge")), Access{.list = true});
  ASSERT_TRUE(purge);
  for (const wchar_t* taken : {L"taken-by-a-file", L"taken-by-an-empty-folder"}) {
    SCOPED_TRACE(narrow(taken));
    const UniqueHandle cache =
        fileSystem.open(fileSystemPath(at("p\\Cache")), Access{.list = true, .remove = true});
    ASSERT_TRUE(cache);
    EXPECT_FALSE(fileSystem.rename(cache, purge, taken));
  }
  EXPECT_TRUE(exists("p\\Cache\\Cache_Data\\data_0"));
  EXPECT_TRUE(isFile(at("p\\Purge\\taken-by-a-file")));
  EXPECT_TRUE(entriesOf("p\\Purge\\taken-by-an-empty-folder").empty());
  EXPECT_TRUE(exists("p\\Purge\\taken-by-an-empty-folder"));
  // The same handles move the cache to a free name.
  const UniqueHandle cache =
      fileSystem.open(fileSystemPath(at("p\\Cache")), Access{.list = true, .remove = true});
  EXPECT_TRUE(fileSystem.rename(cache, purge, L"free"));
  EXPECT_TRUE(exists("p\\Purge\\free\\Cache_Data\\data_0"));
}

// Where a cache folder cannot be moved, the purge deletes it in place before it returns: here a
// file named Purge stands in the way of every move.
TEST_F(RealFiles, CachesThatCannotBeMovedAreDeletedInPlace) {
  makeFolder("p\\EBWebView\\Default\\Cache\\Cache_Data");
  makeFile("p\\EBWebView\\Default\\Cache\\Cache_Data\\data_0");
  makeFolder("p\\EBWebView\\Default\\Code Cache\\js");
  makeFile("p\\Purge");

  EXPECT_FALSE(purgeCacheFolders(at("p")).purge);

  EXPECT_FALSE(exists("p\\EBWebView\\Default\\Cache"));
  EXPECT_FALSE(exists("p\\EBWebView\\Default\\Code Cache"));
  EXPECT_TRUE(isFile(at("p\\Purge")));
}

TEST_F(RealFiles, PurgeOfAFirstRunProfileDoesNothing) {
  EXPECT_FALSE(purgeCacheFolders(at("LarkonHelper")).purge);
  EXPECT_FALSE(exists("LarkonHelper"));
  makeFolder("LarkonHelper");
  EXPECT_FALSE(purgeCacheFolders(at("LarkonHelper")).purge);
  EXPECT_TRUE(entriesOf("LarkonHelper").empty());
}

// With APPDATA empty the profile folder is the relative "LarkonHelper" in the current directory.
TEST_F(RealFiles, PurgeWorksOnARelativeProfilePath) {
  makeFolder("LarkonHelper\\EBWebView\\Default\\Code Cache\\wasm");
  makeFile("LarkonHelper\\EBWebView\\Default\\Code Cache\\wasm\\index");
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(wide(root_).c_str()));
  const UniqueHandle purge = purgeCacheFolders(profileFolderPath("")).purge;
  SetCurrentDirectoryW(previous);
  EXPECT_TRUE(purge);
  EXPECT_FALSE(exists("LarkonHelper\\EBWebView\\Default\\Code Cache"));
  EXPECT_TRUE(exists("LarkonHelper\\EBWebView\\Default"));
  EXPECT_TRUE(movedCache("LarkonHelper", "Code Cache"));
}

TEST_F(RealFiles, AFileNamedLikeTheCacheFolderIsDeleted) {
  makeFolder("p\\EBWebView\\Default");
  makeFile("p\\EBWebView\\Default\\Cache");
  EXPECT_FALSE(purgeCacheFolders(at("p")).purge);
  EXPECT_FALSE(exists("p\\EBWebView\\Default\\Cache"));
  EXPECT_TRUE(exists("p\\EBWebView\\Default"));
  EXPECT_FALSE(exists("p\\Purge"));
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
// and around it that can go goes. A held cache folder cannot be moved, so it is purged in place;
// with a file or folder held in it, Windows refuses the move as well, while Wine moves it all the
// same (the held entry then stays in the moved tree while it is held; RealFilesOnWindows below
// has Windows' side).
TEST_F(RealFiles, AnEntryHeldOpenByAnotherProcessStaysAndEverythingElseIsDeleted) {
  const std::string cache = "p\\EBWebView\\Default\\Cache";
  const auto inCache = [&](std::string_view entry) {
    return entry.empty() ? cache : cache + "\\" + std::string(entry);
  };
  // The purge of the start-up, then what its worker does, here and while the entry is held.
  const auto purgeAndEmpty = [&] {
    const UniqueHandle purge = purgeCacheFolders(at("p")).purge;
    WindowsFileSystem fileSystem;
    if (purge) emptyFolder(fileSystem, purge);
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

    purgeAndEmpty();
    const std::optional<std::string> moved = movedCache("p", "Cache");
    const auto somewhere = [&](std::string_view entry) {
      return exists(inCache(entry)) ||
             (moved && exists(entry.empty() ? *moved : *moved + "\\" + std::string(entry)));
    };
    for (const char* entry : row.kept) EXPECT_TRUE(somewhere(entry)) << entry;
    for (const char* entry : row.gone) EXPECT_FALSE(somewhere(entry)) << entry;
    if (!*row.held) {
      EXPECT_FALSE(moved);
    }
    makeFile("release");
    WaitForSingleObject(holder.get(), 30000);

    // The next row starts afresh.
    for (const char* marker : {"ready", "release"}) ASSERT_TRUE(DeleteFileW(fileSystemPath(at(marker)).c_str()));
    purgeAndEmpty();
    ASSERT_FALSE(exists(cache));
    ASSERT_TRUE(entriesOf("p\\Purge").empty());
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
// sub\a and b, and whose Code Cache is itself a link to outside; a profile folder q whose Purge
// is a link to outside, beside a Cache with sub\a; a profile folder r whose EBWebView is a link to
// moved-ebwebview\r. Wine cannot delete such a link, so the links stay, with the folders that hold
// them.
class RealFilesWithLinuxLinks : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(fixture.empty()) << "LARKON_LINUX_LINKS is not set"; }
  bool exists(std::string_view relative) const {
    return GetFileAttributesW(fileSystemPath(fixture + "\\" + std::string(relative)).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
  }
  const std::string fixture = environmentVariable("LARKON_LINUX_LINKS");
};

TEST_F(RealFilesWithLinuxLinks, AFolderLinkThatOnlyTheListingShowsIsNeverFollowed) {
  ASSERT_TRUE(exists("p\\EBWebView\\Default\\Cache\\link\\precious"));

  for (const char* profile : {"p", "q"}) {
    const UniqueHandle purge = purgeCacheFolders(fixture + "\\" + profile).purge;
    WindowsFileSystem fileSystem;
    if (purge) emptyFolder(fileSystem, purge);
  }

  // Nothing was deleted or moved there: not through the links in and at the caches, nor through
  // q's Purge.
  for (const char* kept : {"outside\\precious", "outside\\letters\\to-mother"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
  EXPECT_EQ(GetFileAttributesW(fileSystemPath(fixture + "\\outside\\*-Cache").c_str()),
            INVALID_FILE_ATTRIBUTES);
  // p's Cache was moved and emptied but for the link; q's, which could not be moved, was deleted in
  // place.
  for (const char* gone : {"p\\EBWebView\\Default\\Cache", "q\\EBWebView\\Default\\Cache"}) {
    EXPECT_FALSE(exists(gone)) << gone;
  }
  WIN32_FIND_DATAW found;
  const UniqueFindHandle moved(
      FindFirstFileW(fileSystemPath(fixture + "\\p\\Purge\\*-Cache").c_str(), &found));
  ASSERT_TRUE(moved);
  const std::string movedCache = "p\\Purge\\" + narrow(found.cFileName);
  EXPECT_TRUE(exists(movedCache + "\\link"));
  EXPECT_FALSE(exists(movedCache + "\\sub"));
  EXPECT_FALSE(exists(movedCache + "\\b"));
}

// Under Wine every process is elevated and its redirection trust does nothing, so no link is
// followed above the caches: profile r, whose EBWebView is a link to moved-ebwebview\r, is left as
// it is, and the start-up is told which folder stopped the purge.
TEST_F(RealFilesWithLinuxLinks, ElevatedUnderWineNoLinkAboveTheCachesIsFollowed) {
  ASSERT_TRUE(exists("r\\EBWebView\\Default\\Cache\\Cache_Data\\data_1"));

  const PurgedCaches purged = purgeCacheFolders(fixture + "\\r");

  EXPECT_FALSE(purged.purge);
  EXPECT_EQ(purged.linkNotFollowed, joinPath({fixture, "r\\EBWebView"}));
  EXPECT_TRUE(exists("moved-ebwebview\\r\\Default\\Cache\\Cache_Data\\data_1"));
  EXPECT_TRUE(exists("moved-ebwebview\\r\\Default\\Preferences"));
  EXPECT_FALSE(exists("r\\Purge"));
  EXPECT_FALSE(exists("moved-ebwebview\\r\\Purge"));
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

// A second instance starts while the first one's browser holds a file in Cache: Windows refuses
// to rename a folder with a file open in it, so the purge deletes the cache in place and the file
// stays where the browser has it. (Wine renames such a folder; see the test above.)
TEST_F(RealFilesOnWindows, AFolderWithAFileOpenInItIsPurgedInPlace) {
  makeFolder("p\\EBWebView\\Default\\Cache\\Cache_Data");
  makeFile("p\\EBWebView\\Default\\Cache\\Cache_Data\\in-use");
  makeFile("p\\EBWebView\\Default\\Cache\\index");
  const UniqueHandle held(CreateFileW(
      fileSystemPath(at("p\\EBWebView\\Default\\Cache\\Cache_Data\\in-use")).c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);

  const UniqueHandle purge = purgeCacheFolders(at("p")).purge;

  EXPECT_TRUE(exists("p\\EBWebView\\Default\\Cache\\Cache_Data\\in-use"));
  EXPECT_FALSE(exists("p\\EBWebView\\Default\\Cache\\index"));
  EXPECT_FALSE(movedCache("p", "Cache"));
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
