#include "windows/cache_purge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/fake_file_system.h"

namespace larkon {
namespace {

using Entry = FakeFileSystem::Entry;

constexpr char movedPrefix[] = "run-";
constexpr EntryInfo junctionInfo{true, false, true, junctionTag};
constexpr EntryInfo folderSymbolicLinkInfo{true, false, true, symbolicLinkTag};
constexpr EntryInfo unknownLinkInfo{true, false, true, 0};
constexpr LinkPolicy everyPolicy[] = {LinkPolicy::followAll, LinkPolicy::followJunctionsOnly,
                                      LinkPolicy::followNone};

const char* policyName(LinkPolicy links) {
  switch (links) {
    case LinkPolicy::followAll: return "following all links";
    case LinkPolicy::followJunctionsOnly: return "following junctions only";
    case LinkPolicy::followNone: return "following no link";
  }
  return "";
}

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

// Something outside the profile that links may lead to.
void makeDocuments(FakeFileSystem& fs) {
  addFolders(fs, "Documents/letters");
  fs.addFile("Documents/precious");
  fs.addFile("Documents/letters/to-mother");
}

// The purge of the start-up and then the deletion of what it left in Purge, as the worker does it.
// True when the purge gave a Purge folder.
bool purgeAndEmpty(FakeFileSystem& fs, const std::string& profile, LinkPolicy links) {
  const FakeFileSystem::Handle purge = moveCachesAside(fs, profile, links, movedPrefix).purge;
  if (purge) emptyFolder(fs, purge);
  return static_cast<bool>(purge);
}

std::vector<std::string> callsStartingWith(const FakeFileSystem& fs, const std::string& start) {
  std::vector<std::string> found;
  std::copy_if(fs.calls().begin(), fs.calls().end(), std::back_inserter(found),
               [&](const std::string& call) { return call.starts_with(start); });
  return found;
}

// Whether an entry named leaf is anywhere in the file system (links not followed).
bool existsAnywhere(const FakeFileSystem& fs, const std::string& leaf) {
  const std::vector<std::string> all = fs.tree("");
  return std::any_of(all.begin(), all.end(), [&](const std::string& line) {
    return line.find("/" + leaf + " ") != std::string::npos;
  });
}

TEST(PurgeCaches, TheThreeCachesAreMovedIntoPurgeInTheirOrderFromOneOpenFolder) {
  for (const LinkPolicy links : everyPolicy) {
    SCOPED_TRACE(policyName(links));
    FakeFileSystem fs;
    makeProfile(fs, "AppData/LarkonHelper");

    const FakeFileSystem::Handle purge =
        moveCachesAside(fs, "AppData/LarkonHelper", links, movedPrefix).purge;

    const std::string folder = "AppData/LarkonHelper/EBWebView/Default";
    EXPECT_EQ(fs.tree(folder),
              (std::vector<std::string>{folder + " folder", folder + "/Local Storage folder",
                                        folder + "/Local Storage/leveldb file",
                                        folder + "/Preferences file"}));
    const std::string moved = "AppData/LarkonHelper/Purge";
    EXPECT_EQ(fs.tree(moved),
              (std::vector<std::string>{
                  moved + " folder", moved + "/run-Cache folder",
                  moved + "/run-Cache/Cache_Data folder", moved + "/run-Cache/Cache_Data/data_0 file",
                  moved + "/run-Code Cache folder", moved + "/run-Code Cache/js folder",
                  moved + "/run-Code Cache/js/index file", moved + "/run-Service Worker folder",
                  moved + "/run-Service Worker/db file"}));
    EXPECT_EQ(std::count(fs.calls().begin(), fs.calls().end(), "open " + folder), 1);
    EXPECT_EQ(callsStartingWith(fs, "look " + folder + "/"),
              (std::vector<std::string>{"look " + folder + "/Cache", "look " + folder + "/Code Cache",
                                        "look " + folder + "/Service Worker"}));
    EXPECT_EQ(callsStartingWith(fs, "rename "),
              (std::vector<std::string>{
                  "rename " + folder + "/Cache to " + moved + "/run-Cache",
                  "rename " + folder + "/Code Cache to " + moved + "/run-Code Cache",
                  "rename " + folder + "/Service Worker to " + moved + "/run-Service Worker"}));
    EXPECT_EQ(callsStartingWith(fs, "create ").size(), 1u);
    // Nothing has been deleted yet: that is the worker's.
    EXPECT_TRUE(callsStartingWith(fs, "remove ").empty());

    ASSERT_TRUE(purge);
    emptyFolder(fs, purge);
    EXPECT_EQ(fs.tree(moved), std::vector<std::string>{moved + " folder"});
  }
}

TEST(PurgeCaches, AFirstRunProfileIsLeftAsItIs) {
  FakeFileSystem fs;
  fs.addFolder("LarkonHelper");
  const auto moved = moveCachesAside(fs, "LarkonHelper", LinkPolicy::followNone, movedPrefix);
  EXPECT_FALSE(moved.purge);
  EXPECT_FALSE(moved.linkNotFollowed);  // no EBWebView yet is no link
  EXPECT_EQ(fs.tree("LarkonHelper"), std::vector<std::string>{"LarkonHelper folder"});
}

// A link at the profile folder, EBWebView or Default: followed by a process without elevation
// (a moved EBWebView keeps being purged); elevated, where Windows' redirection trust vets
// junctions, only a junction is followed there, never a symbolic link; elevated without it, no
// link at all. Links above the profile folder are followed either way. A link not followed ends
// the purge before it moves or deletes anything.
TEST(PurgeCaches, LinksAboveTheCaches) {
  struct Case {
    const char* name;
    const char* link;  // the real tree lies under "Real" at the same path
    Entry linkEntry;   // its target is filled in
    LinkPolicy links;
    bool purged;
  };
  const Entry junction{.info = junctionInfo};
  const Entry symbolicLink{.info = folderSymbolicLinkInfo};
  const Entry listedOnly{.info = {.folder = true}, .listedAs = unknownLinkInfo};
  const Entry handleOnly{.info = junctionInfo, .listedAs = EntryInfo{.folder = true}};
  const Entry listedAsJunctionHandleSymbolic{.info = folderSymbolicLinkInfo,
                                             .listedAs = junctionInfo};
  const Entry listedAsSymbolicHandleJunction{.info = junctionInfo,
                                             .listedAs = folderSymbolicLinkInfo};
  const char* const defaultFolder = "AppData/LarkonHelper/EBWebView/Default";
  const char* const ebWebView = "AppData/LarkonHelper/EBWebView";
  const char* const profile = "AppData/LarkonHelper";
  using enum LinkPolicy;
  const Case cases[] = {
      {"a junction at Default, not elevated", defaultFolder, junction, followAll, true},
      {"a symbolic link at Default, not elevated", defaultFolder, symbolicLink, followAll, true},
      {"a junction at Default, elevated with redirection trust", defaultFolder, junction,
       followJunctionsOnly, true},
      {"a symbolic link at Default, elevated with redirection trust", defaultFolder, symbolicLink,
       followJunctionsOnly, false},
      {"a junction at Default, elevated", defaultFolder, junction, followNone, false},
      {"a moved EBWebView, not elevated", ebWebView, junction, followAll, true},
      {"a moved EBWebView, elevated with redirection trust", ebWebView, junction,
       followJunctionsOnly, true},
      {"a symbolic link at EBWebView, elevated with redirection trust", ebWebView, symbolicLink,
       followJunctionsOnly, false},
      {"a moved EBWebView, elevated", ebWebView, junction, followNone, false},
      {"a junction at the profile folder, elevated with redirection trust", profile, junction,
       followJunctionsOnly, true},
      {"a symbolic link at the profile folder, elevated with redirection trust", profile,
       symbolicLink, followJunctionsOnly, false},
      {"a junction at the profile folder, elevated", profile, junction, followNone, false},
      {"a link at Default that only the listing shows, elevated", defaultFolder, listedOnly,
       followNone, false},
      {"a link of unknown kind at Default, elevated with redirection trust", defaultFolder,
       listedOnly, followJunctionsOnly, false},
      {"a link at EBWebView that only its handle shows, elevated", ebWebView, handleOnly,
       followNone, false},
      {"a junction at EBWebView that only its handle shows, elevated with redirection trust",
       ebWebView, handleOnly, followJunctionsOnly, true},
      {"a junction by the listing, a symbolic link by its handle, elevated with redirection trust",
       defaultFolder, listedAsJunctionHandleSymbolic, followJunctionsOnly, false},
      // Replaced between the listing and the opening: what the listing says is not followed.
      {"a symbolic link by the listing, a junction by its handle, elevated with redirection trust",
       defaultFolder, listedAsSymbolicHandleJunction, followJunctionsOnly, false},
      {"a junction above the profile folder, elevated", "AppData", junction, followNone, true},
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

    const auto moved = moveCachesAside(fs, "AppData/LarkonHelper", c.links, movedPrefix);
    if (moved.purge) emptyFolder(fs, moved.purge);

    // The folder whose link was not followed, for the start-up, which then starts no browser.
    const std::map<std::string_view, std::string_view> relative = {
        {profile, ""}, {ebWebView, "EBWebView"}, {defaultFolder, "EBWebView\\Default"}};
    EXPECT_EQ(moved.linkNotFollowed,
              c.purged ? std::nullopt : std::optional<std::string_view>(relative.at(c.link)));

    const std::string folder = "Real/AppData/LarkonHelper/EBWebView/Default";
    if (c.purged) {
      for (const char* cache : {"/Cache", "/Code Cache", "/Service Worker"}) {
        EXPECT_FALSE(fs.exists(folder + cache)) << cache;
      }
      for (const char* content : {"data_0", "index", "db"}) {
        EXPECT_FALSE(existsAnywhere(fs, content)) << content;
      }
      EXPECT_TRUE(fs.exists(folder + "/Preferences"));
    } else {
      EXPECT_EQ(fs.tree("Real"), before);
      EXPECT_FALSE(existsAnywhere(fs, "Purge"));
    }
    EXPECT_TRUE(fs.exists(link));
  }
}

// A cache path that is a link, whether the listing or the handle shows it, is deleted itself in
// place: never moved, never followed, and the purge goes on with the next cache.
TEST(PurgeCaches, ACachePathThatIsALinkIsDeletedItselfAndNeverMoved) {
  struct Case {
    const char* name;
    Entry link;
  };
  const Case cases[] = {
      {"a junction", {.info = junctionInfo, .target = "Documents"}},
      {"a symbolic link to a folder", {.info = folderSymbolicLinkInfo, .target = "Documents"}},
      {"a symbolic link to a file",
       {.info = {false, false, true, symbolicLinkTag}, .target = "Documents/precious"}},
      {"a link that only the listing shows",
       {.info = {.folder = true}, .listedAs = unknownLinkInfo, .target = "Documents"}},
      {"a link that only its handle shows",
       {.info = junctionInfo, .listedAs = EntryInfo{.folder = true}, .target = "Documents"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const LinkPolicy links : everyPolicy) {
      SCOPED_TRACE(policyName(links));
      FakeFileSystem fs;
      makeDocuments(fs);
      const std::string folder = "LarkonHelper/EBWebView/Default";
      addFolders(fs, folder + "/Code Cache");
      fs.addFile(folder + "/Code Cache/index");
      fs.add(folder + "/Cache", c.link);
      const std::vector<std::string> outside = fs.tree("Documents");

      const FakeFileSystem::Handle purge = moveCachesAside(fs, "LarkonHelper", links, movedPrefix).purge;

      EXPECT_EQ(fs.tree("Documents"), outside);
      EXPECT_EQ(fs.tree(folder), std::vector<std::string>{folder + " folder"});
      EXPECT_EQ(callsStartingWith(fs, "rename "),
                std::vector<std::string>{"rename " + folder + "/Code Cache to LarkonHelper/Purge/" +
                                         "run-Code Cache"});
      ASSERT_TRUE(purge);
      emptyFolder(fs, purge);
      EXPECT_EQ(fs.tree("Documents"), outside);
      EXPECT_TRUE(callsStartingWith(fs, "list Documents").empty());
    }
  }
}

// Another process swaps a cache folder for a link to something outside, or puts a link where a
// moved tree lies in Purge, between any two steps of the purge and of the deletion of what it
// moved. The link is never followed: in the move (which would carry its target into Purge) or in
// the deletion.
TEST(PurgeCaches, ALinkSwappedInAtAnyStepIsNeverFollowed) {
  const std::string profile = "LarkonHelper";
  const auto makeTree = [&](FakeFileSystem& fs) {
    makeDocuments(fs);
    makeProfile(fs, profile);
  };
  int steps = 0;
  {
    FakeFileSystem fs;
    makeTree(fs);
    purgeAndEmpty(fs, profile, LinkPolicy::followAll);
    steps = fs.steps();
  }
  struct Link {
    const char* name;
    const char* target;
    bool toFolder;
  };
  const Link links[] = {{"a junction to a folder outside", "Documents", true},
                        {"a symbolic link to a file outside", "Documents/precious", false}};
  const char* const swappedPaths[] = {"LarkonHelper/EBWebView/Default/Cache",
                                      "LarkonHelper/EBWebView/Default/Code Cache",
                                      "LarkonHelper/Purge/run-Cache"};
  int swaps = 0;
  for (const Link& link : links) {
    for (const char* swapped : swappedPaths) {
      for (int step = 1; step <= steps + 1; ++step) {
        SCOPED_TRACE(std::string(link.name) + " swapped in for " + swapped + " before step " +
                     std::to_string(step));
        FakeFileSystem fs;
        makeTree(fs);
        const std::vector<std::string> outside = fs.tree("Documents");
        fs.beforeStep(step, [&] { swaps += fs.swap(swapped, link.target, link.toFolder); });

        purgeAndEmpty(fs, profile, LinkPolicy::followAll);

        EXPECT_EQ(fs.tree("Documents"), outside);
        EXPECT_TRUE(callsStartingWith(fs, "list Documents").empty());
      }
    }
  }
  EXPECT_GT(swaps, 0);
}

// Elevated with redirection trust, a junction at EBWebView or Default is followed while it is held,
// and it must still be a junction afterwards: another process rewrites it as a symbolic link to a
// folder outside, which has caches of its own, between any two steps of the purge and of the
// deletion of what it moved. What the symbolic link leads to is never listed or touched.
TEST(PurgeCaches, AFollowedJunctionRewrittenAsASymbolicLinkAtAnyStepIsNeverFollowed) {
  const auto makeTree = [](FakeFileSystem& fs, const std::string& junction) {
    makeProfile(fs, "Real/AppData/LarkonHelper");
    addFolders(fs, junction.substr(0, junction.rfind('/')));
    fs.addLink(junction, "Real/" + junction, true);
    // Outside, with caches where a purge that followed the link would find them, in EBWebView's
    // place or in Default's.
    for (const char* cache : {"Default/Cache", "Default/Code Cache", "Cache", "Code Cache"}) {
      addFolders(fs, std::string("Documents/") + cache);
      fs.addFile(std::string("Documents/") + cache + "/precious");
    }
  };
  for (const char* junction :
       {"AppData/LarkonHelper/EBWebView/Default", "AppData/LarkonHelper/EBWebView"}) {
    int steps = 0;
    {
      FakeFileSystem fs;
      makeTree(fs, junction);
      purgeAndEmpty(fs, "AppData/LarkonHelper", LinkPolicy::followJunctionsOnly);
      ASSERT_FALSE(fs.exists("Real/AppData/LarkonHelper/EBWebView/Default/Cache")) << "not followed at all";
      steps = fs.steps();
    }
    int rewritten = 0;
    for (int step = 1; step <= steps + 1; ++step) {
      SCOPED_TRACE(std::string("the junction at ") + junction + " rewritten before step " +
                   std::to_string(step));
      FakeFileSystem fs;
      makeTree(fs, junction);
      const std::vector<std::string> outside = fs.tree("Documents");
      fs.beforeStep(step, [&] { rewritten += fs.relink(junction, "Documents", folderSymbolicLinkInfo); });

      purgeAndEmpty(fs, "AppData/LarkonHelper", LinkPolicy::followJunctionsOnly);

      EXPECT_EQ(fs.tree("Documents"), outside);
      EXPECT_TRUE(callsStartingWith(fs, "list Documents").empty());
    }
    EXPECT_GT(rewritten, 0);
  }
}

// Where a cache folder cannot be moved, it is deleted in place, as before the move existed: held
// entries stay, everything else goes. Purge is the program's own folder: what is not a plain
// folder there is never used, and nothing is moved.
TEST(PurgeCaches, ACacheFolderThatCannotBeMovedIsDeletedInPlace) {
  struct Case {
    const char* name;
    std::optional<Entry> cache;  // at Default/Cache, which holds Cache_Data/data_0; or nothing
    std::vector<std::pair<std::string, Entry>> beside;  // made before the purge
    bool cacheKept;             // held by another process: emptied and kept
    std::vector<std::string> moved;  // Purge's entries after the purge
  };
  const Entry folder{.info = {.folder = true}};
  const Case cases[] = {
      {"the system refuses the rename (Windows: a file open in it, or another volume)",
       Entry{.info = {.folder = true}, .unmovable = true}, {}, false,
       {"run-Code Cache", "run-Service Worker"}},
      {"another process holds it without delete sharing (its current directory)",
       Entry{.info = {.folder = true}, .refusesDelete = true}, {}, true,
       {"run-Code Cache", "run-Service Worker"}},
      {"its name is taken in Purge", folder, {{"LarkonHelper/Purge", folder},
                                              {"LarkonHelper/Purge/run-Cache", folder}},
       false, {"run-Cache", "run-Code Cache", "run-Service Worker"}},
      {"a file named Purge", folder, {{"LarkonHelper/Purge", {}}}, false, {}},
      {"Purge is a link", folder,
       {{"LarkonHelper/Purge", {.info = junctionInfo, .target = "Documents"}}}, false, {}},
      // Nothing to move there is no reason to stop.
      {"it is missing", std::nullopt, {}, false, {"run-Code Cache", "run-Service Worker"}},
      {"Purge is a link that only the listing shows",
       folder,
       {{"LarkonHelper/Purge",
         {.info = {.folder = true}, .listedAs = unknownLinkInfo, .target = "Documents"}}},
       false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    makeDocuments(fs);
    const std::string defaultFolder = "LarkonHelper/EBWebView/Default";
    addFolders(fs, defaultFolder + "/Code Cache");
    addFolders(fs, defaultFolder + "/Service Worker");
    if (c.cache) {
      fs.add(defaultFolder + "/Cache", *c.cache);
      fs.addFolder(defaultFolder + "/Cache/Cache_Data");
      fs.addFile(defaultFolder + "/Cache/Cache_Data/data_0");
    }
    for (const auto& [path, entry] : c.beside) fs.add(path, entry);
    const std::vector<std::string> outside = fs.tree("Documents");

    const FakeFileSystem::Handle purge =
        moveCachesAside(fs, "LarkonHelper", LinkPolicy::followAll, movedPrefix).purge;

    EXPECT_EQ(fs.exists(defaultFolder + "/Cache"), c.cacheKept);
    EXPECT_FALSE(fs.exists(defaultFolder + "/Cache/Cache_Data"));
    EXPECT_FALSE(fs.exists(defaultFolder + "/Code Cache"));
    EXPECT_FALSE(fs.exists(defaultFolder + "/Service Worker"));
    std::vector<std::string> moved;
    if (purge) {
      for (const auto& entry : fs.list(purge)) moved.push_back(entry.name);
    }
    EXPECT_EQ(moved, c.moved);
    if (purge) emptyFolder(fs, purge);
    EXPECT_EQ(fs.tree("Documents"), outside);
    EXPECT_FALSE(existsAnywhere(fs, "data_0"));
  }
}

// A second instance starts while the first one's browser holds a file in Cache. Windows refuses to
// move a folder with a file open in it, so the purge deletes it in place; where the system moves
// it all the same (Wine), the file stays in the moved tree while it is held. Either way nothing
// held is lost and all the rest is deleted.
TEST(PurgeCaches, FilesThatARunningInstanceHoldsStayAndTheRestIsDeleted) {
  for (const bool moveRefused : {true, false}) {
    SCOPED_TRACE(moveRefused ? "the move refused" : "the move made");
    FakeFileSystem fs;
    const std::string folder = "LarkonHelper/EBWebView/Default";
    addFolders(fs, folder);
    fs.add(folder + "/Cache", {.info = {.folder = true}, .unmovable = moveRefused});
    fs.addFolder(folder + "/Cache/Cache_Data");
    fs.add(folder + "/Cache/Cache_Data/held", {.undeletable = true});
    fs.addFile(folder + "/Cache/Cache_Data/data_0");
    fs.addFile(folder + "/Cache/index");

    purgeAndEmpty(fs, "LarkonHelper", LinkPolicy::followAll);

    const std::string kept = moveRefused ? folder + "/Cache" : "LarkonHelper/Purge/run-Cache";
    EXPECT_EQ(fs.tree(kept), (std::vector<std::string>{kept + " folder", kept + "/Cache_Data folder",
                                                       kept + "/Cache_Data/held file"}));
    EXPECT_FALSE(existsAnywhere(fs, "data_0"));
    EXPECT_FALSE(existsAnywhere(fs, "index"));
  }
}

// What a process that ended in the middle of its deletion left in Purge is deleted at the next
// start, by the same rules, also when there are no caches to move: a link there is deleted
// itself, a held file stays.
TEST(PurgeCaches, LeftoversOfAnEarlierRunAreDeletedAtTheNextStart) {
  for (const bool withCaches : {false, true}) {
    SCOPED_TRACE(withCaches ? "with caches to move" : "without caches");
    FakeFileSystem fs;
    makeDocuments(fs);
    if (withCaches) {
      makeProfile(fs, "LarkonHelper");
    } else {
      fs.addFolder("LarkonHelper");
    }
    const std::string earlier = "LarkonHelper/Purge/earlier-Cache";
    addFolders(fs, earlier + "/Cache_Data/half-deleted");
    fs.add(earlier + "/Cache_Data/read-only", {.info = {.readOnly = true}});
    fs.add(earlier + "/Cache_Data/held", {.undeletable = true});
    fs.addLink(earlier + "/link", "Documents", true);
    fs.addFolder("LarkonHelper/Purge/earlier-Code Cache");
    const std::vector<std::string> outside = fs.tree("Documents");

    EXPECT_TRUE(purgeAndEmpty(fs, "LarkonHelper", LinkPolicy::followNone));

    EXPECT_EQ(fs.tree("LarkonHelper/Purge"),
              (std::vector<std::string>{"LarkonHelper/Purge folder", earlier + " folder",
                                        earlier + "/Cache_Data folder",
                                        earlier + "/Cache_Data/held file"}));
    EXPECT_EQ(fs.tree("Documents"), outside);
  }
}

}  // namespace
}  // namespace larkon
