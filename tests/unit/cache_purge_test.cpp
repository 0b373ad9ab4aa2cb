#include "windows/cache_purge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/fake_file_system.h"

namespace larkon {
namespace {

using Entry = FakeFileSystem::Entry;

// Every folder on the way to path, and the one at path.
void addFolders(FakeFileSystem& fs, const std::string& path) {
  for (auto cut = path.find('/');; cut = path.find('/', cut + 1)) {
    const std::string folder = path.substr(0, cut);
    if (!fs.exists(folder)) fs.addFolder(folder);
    if (cut == std::string::npos) return;
  }
}

// A profile folder at profile with the three caches and what lies beside them.
void makeProfile(FakeFileSystem& fs, const std::string& profile) {
  const std::string folder = profile + "/EBWebView/Default";
  for (const char* below :
       {"", "/Cache/Cache_Data", "/Code Cache/js", "/Service Worker", "/Local Storage"}) {
    addFolders(fs, folder + below);
  }
  for (const char* file : {"/Cache/Cache_Data/data_0", "/Code Cache/js/index", "/Service Worker/db",
                           "/Local Storage/leveldb", "/Preferences"}) {
    fs.addFile(folder + file);
  }
}

TEST(PurgeCaches, TheThreeCachesGoInTheirOrderFromOneOpenFolder) {
  for (const bool followLinks : {true, false}) {
    SCOPED_TRACE(followLinks ? "following links" : "following no link");
    FakeFileSystem fs;
    makeProfile(fs, "AppData/LarkonHelper");

    purgeCaches(fs, "AppData/LarkonHelper", followLinks);

    const std::string folder = "AppData/LarkonHelper/EBWebView/Default";
    EXPECT_EQ(fs.tree(folder),
              (std::vector<std::string>{folder + " folder", folder + "/Local Storage folder",
                                        folder + "/Local Storage/leveldb file",
                                        folder + "/Preferences file"}));
    const std::vector<std::string>& calls = fs.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open " + folder), 1);
    std::vector<std::string> looks;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(looks),
                 [&](const std::string& call) { return call.starts_with("look " + folder + "/"); });
    EXPECT_EQ(looks, (std::vector<std::string>{"look " + folder + "/Cache",
                                               "look " + folder + "/Code Cache",
                                               "look " + folder + "/Service Worker"}));
  }
}

TEST(PurgeCaches, AFirstRunProfileIsLeftAsItIs) {
  FakeFileSystem fs;
  fs.addFolder("LarkonHelper");
  purgeCaches(fs, "LarkonHelper", false);
  EXPECT_EQ(fs.tree("LarkonHelper"), std::vector<std::string>{"LarkonHelper folder"});
}

// A link at the profile folder, EBWebView or Default, as an elevated process finds it where Windows
// cannot tell whether to trust it (no link followed) and as a process without elevation does (links
// followed: a moved EBWebView keeps being purged). Links above the profile folder are followed
// either way.
TEST(PurgeCaches, LinksAboveTheCaches) {
  struct Case {
    const char* name;
    const char* link;  // the real tree lies under "Real" at the same path
    Entry linkEntry;   // its target is filled in
    bool followLinks;
    bool purged;
  };
  const Entry junction{.info = {true, false, true, junctionTag}};
  const Entry listedOnly{.info = {.folder = true}, .listedAs = EntryInfo{true, false, true, 0}};
  const Entry handleOnly{.info = {true, false, true, junctionTag},
                         .listedAs = EntryInfo{.folder = true}};
  const char* const defaultFolder = "AppData/LarkonHelper/EBWebView/Default";
  const char* const ebWebView = "AppData/LarkonHelper/EBWebView";
  const Case cases[] = {
      {"a junction at Default, not elevated", defaultFolder, junction, true, true},
      {"a junction at Default, elevated", defaultFolder, junction, false, false},
      {"a moved EBWebView, not elevated", ebWebView, junction, true, true},
      {"a moved EBWebView, elevated", ebWebView, junction, false, false},
      {"a junction at the profile folder, elevated", "AppData/LarkonHelper", junction, false,
       false},
      {"a link at Default that only the listing shows, elevated", defaultFolder, listedOnly, false,
       false},
      {"a link at EBWebView that only its handle shows, elevated", ebWebView, handleOnly, false,
       false},
      {"a junction above the profile folder, elevated", "AppData", junction, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    makeProfile(fs, "Real/AppData/LarkonHelper");
    const std::string link = c.link;
    if (const auto cut = link.rfind('/'); cut != std::string::npos) {
      addFolders(fs, link.substr(0, cut));
    }
    const std::string target = "Real/" + link;
    Entry linkEntry = c.linkEntry;
    linkEntry.target = target.c_str();
    fs.add(link, linkEntry);
    const std::vector<std::string> before = fs.tree("Real");

    purgeCaches(fs, "AppData/LarkonHelper", c.followLinks);

    const std::string folder = "Real/AppData/LarkonHelper/EBWebView/Default";
    if (c.purged) {
      for (const char* cache : {"/Cache", "/Code Cache", "/Service Worker"}) {
        EXPECT_FALSE(fs.exists(folder + cache)) << cache;
      }
      EXPECT_TRUE(fs.exists(folder + "/Preferences"));
    } else {
      EXPECT_EQ(fs.tree("Real"), before);
    }
    EXPECT_TRUE(fs.exists(link));
  }
}

// A cache folder that is itself a link is deleted itself, whether the listing or the handle shows
// it, and the purge goes on with the next cache.
TEST(PurgeCaches, ACacheFolderThatIsALinkIsDeletedItself) {
  const Entry cases[] = {
      {.info = {true, false, true, junctionTag}, .target = "Documents"},
      {.info = {.folder = true},
       .listedAs = EntryInfo{true, false, true, 0},
       .target = "Documents"},
  };
  for (const Entry& link : cases) {
    SCOPED_TRACE(link.listedAs ? "only the listing shows it" : "a junction");
    FakeFileSystem fs;
    addFolders(fs, "Documents/letters");
    fs.addFile("Documents/precious");
    const std::string folder = "LarkonHelper/EBWebView/Default";
    addFolders(fs, folder + "/Code Cache");
    fs.addFile(folder + "/Code Cache/index");
    fs.add(folder + "/Cache", link);
    const std::vector<std::string> outside = fs.tree("Documents");

    purgeCaches(fs, "LarkonHelper", false);

    EXPECT_EQ(fs.tree("Documents"), outside);
    EXPECT_EQ(fs.tree(folder), std::vector<std::string>{folder + " folder"});
  }
}

}  // namespace
}  // namespace larkon
