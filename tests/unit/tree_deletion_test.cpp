#include "base/tree_deletion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/fake_file_system.h"

namespace larkon {
namespace {

constexpr std::uint32_t cloudFileTag = 0x9000001A;  // IO_REPARSE_TAG_CLOUD_A: not a link

std::size_t countOf(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

TEST(DeleteTree, NothingThereIsDone) {
  FakeFileSystem fs;
  EXPECT_TRUE(deleteTree(fs, "Cache"));
  EXPECT_EQ(fs.calls(), std::vector<std::string>{"look Cache"});
}

TEST(DeleteTree, AFileIsDeleted) {
  FakeFileSystem fs;
  fs.addFile("Cache");
  EXPECT_TRUE(deleteTree(fs, "Cache"));
  EXPECT_FALSE(fs.exists("Cache"));
}

TEST(DeleteTree, AFolderIsEmptiedEntryByEntryThenRemoved) {
  FakeFileSystem fs;
  fs.addFolder("Cache");
  fs.addFile("Cache/a");
  fs.addFolder("Cache/sub");
  fs.addFile("Cache/sub/b");
  EXPECT_TRUE(deleteTree(fs, "Cache"));
  EXPECT_FALSE(fs.exists("Cache"));
  EXPECT_EQ(fs.calls().back(), "remove Cache");
}

std::vector<std::string> attributeChanges(const std::vector<std::string>& calls) {
  std::vector<std::string> changes;
  for (const std::string& call : calls) {
    if (call.starts_with("clear ") || call.starts_with("mark ")) changes.push_back(call);
  }
  return changes;
}

// Read-only entries go. Where the system deletes in spite of the attribute, the attribute is never
// touched; elsewhere it is cleared only where it stands in the way, and put back when the entry
// stays all the same.
TEST(DeleteTree, ReadOnlyIsClearedOnlyWhereItStandsInTheWay) {
  using Entry = FakeFileSystem::Entry;
  constexpr EntryInfo readOnlyFile{.readOnly = true};
  constexpr EntryInfo readOnlyFolder{.folder = true, .readOnly = true};
  struct Case {
    const char* name;
    bool systemIgnoresReadOnly;
    Entry entry;
    bool gone;
    std::vector<std::string> attributeChanges;
  };
  const Case cases[] = {
      {"a read-only file, the system ignoring read-only", true, {.info = readOnlyFile}, true, {}},
      {"a read-only folder, the system ignoring read-only", true, {.info = readOnlyFolder}, true,
       {}},
      {"a read-only file", false, {.info = readOnlyFile}, true, {"clear Cache/entry"}},
      {"a read-only folder", false, {.info = readOnlyFolder}, true, {"clear Cache/entry"}},
      {"a held file that is not read-only", false, {.undeletable = true}, false, {}},
      {"a held file that is not read-only, the system ignoring read-only", true,
       {.undeletable = true}, false, {}},
      {"a held read-only file, whose attribute is put back", false,
       {.info = readOnlyFile, .undeletable = true}, false,
       {"clear Cache/entry", "mark Cache/entry"}},
      {"a held read-only file, the system ignoring read-only", true,
       {.info = readOnlyFile, .undeletable = true}, false, {}},
      {"a read-only file whose access list refuses attribute changes", false,
       {.info = readOnlyFile, .refusesAttributeChange = true}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs(c.systemIgnoresReadOnly);
    fs.addFolder("Cache");
    fs.add("Cache/entry", c.entry);
    if (c.entry.info.folder) fs.addFile("Cache/entry/part");
    fs.addFile("Cache/z");

    EXPECT_EQ(deleteTree(fs, "Cache"), c.gone);
    EXPECT_EQ(fs.exists("Cache/entry"), !c.gone);
    EXPECT_FALSE(fs.exists("Cache/z"));
    EXPECT_EQ(attributeChanges(fs.calls()), c.attributeChanges);
    if (!c.gone) {
      EXPECT_EQ(fs.infoAt("Cache/entry")->readOnly, c.entry.info.readOnly);
    }
  }
}

// Symbolic links and junctions, as the listing or the handle shows them, are removed themselves,
// and so are reparse points whose kind cannot be told; any other reparse point is an ordinary
// folder or file.
TEST(DeleteTree, WhatIsALink) {
  using Entry = FakeFileSystem::Entry;
  constexpr EntryInfo junction{true, false, true, junctionTag};
  constexpr EntryInfo unknownReparsePoint{true, false, true, 0};
  constexpr EntryInfo folder{.folder = true};
  struct Case {
    const char* name;
    Entry entry;  // at Cache/entry; a link's leads into Documents
  };
  const Case cases[] = {
      {"junction", {.info = junction, .target = "Documents"}},
      {"symbolic link to a folder",
       {.info = {true, false, true, symbolicLinkTag}, .target = "Documents"}},
      {"symbolic link to a file",
       {.info = {false, false, true, symbolicLinkTag}, .target = "Documents/precious"}},
      {"a folder link that only the listing shows (Wine, for a link made on the Linux side)",
       {.info = folder, .listedAs = unknownReparsePoint, .target = "Documents"}},
      {"a link that only its handle shows",
       {.info = junction, .listedAs = folder, .target = "Documents"}},
      {"a reparse point whose tag cannot be read",
       {.info = unknownReparsePoint, .target = "Documents"}},
      {"cloud file placeholder folder", {.info = {true, false, true, cloudFileTag}}},
      {"cloud file placeholder file", {.info = {false, false, true, cloudFileTag}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.addFolder("Documents");
    fs.addFile("Documents/precious");
    fs.addFolder("Documents/letters");
    fs.addFile("Documents/letters/to-mother");
    fs.addFolder("Cache");
    fs.add("Cache/entry", c.entry);
    const bool link = c.entry.target != nullptr;
    if (!link && c.entry.info.folder) fs.addFile("Cache/entry/part");
    fs.addFile("Cache/z");
    const std::vector<std::string> outside = fs.tree("Documents");

    EXPECT_TRUE(deleteTree(fs, "Cache"));
    EXPECT_FALSE(fs.exists("Cache"));
    EXPECT_EQ(fs.tree("Documents"), outside);
    EXPECT_EQ(countOf(fs.calls(), "list Documents"), 0u);
    EXPECT_EQ(countOf(fs.calls(), "list Cache/entry"), !link && c.entry.info.folder ? 1u : 0u);
  }
}

TEST(DeleteTree, ARootThatIsALinkIsRemovedItself) {
  FakeFileSystem fs;
  fs.addFolder("Documents");
  fs.addFile("Documents/precious");
  fs.addLink("Cache", "Documents", true);
  EXPECT_TRUE(deleteTree(fs, "Cache"));
  EXPECT_FALSE(fs.exists("Cache"));
  EXPECT_TRUE(fs.exists("Documents/precious"));
  EXPECT_EQ(countOf(fs.calls(), "list Cache"), 0u);
  EXPECT_EQ(countOf(fs.calls(), "list Documents"), 0u);
}

TEST(DeleteTree, LinksAboveThePathAreFollowed) {
  FakeFileSystem fs;
  fs.addFolder("D");
  fs.addFolder("D/Cache");
  fs.addFile("D/Cache/data_0");
  fs.addLink("Moved", "D", true);
  EXPECT_TRUE(deleteTree(fs, "Moved/Cache"));
  EXPECT_FALSE(fs.exists("D/Cache"));
  EXPECT_TRUE(fs.exists("Moved"));
}

TEST(DeleteTree, WhatCannotBeDeletedIsSkippedAndEverythingElseGoes) {
  FakeFileSystem fs;
  fs.addFolder("Cache");
  fs.addFolder("Cache/a");
  fs.add("Cache/a/held", {.undeletable = true});
  fs.addFile("Cache/a/other");
  fs.addFolder("Cache/b");
  fs.addFile("Cache/b/c");
  fs.addFile("Cache/z");
  EXPECT_FALSE(deleteTree(fs, "Cache"));
  EXPECT_TRUE(fs.exists("Cache/a/held"));
  EXPECT_TRUE(fs.exists("Cache/a"));
  EXPECT_TRUE(fs.exists("Cache"));
  for (const char* gone : {"Cache/a/other", "Cache/b", "Cache/b/c", "Cache/z"}) {
    EXPECT_FALSE(fs.exists(gone)) << gone;
  }
  // Folders that still hold something are not even tried.
  EXPECT_EQ(countOf(fs.calls(), "remove Cache/a"), 0u);
  EXPECT_EQ(countOf(fs.calls(), "remove Cache"), 0u);
}

// An entry whose access list, or another process that has it open, refuses part of what the
// deletion asks for is opened for less: a folder that may not be deleted is still emptied, a file
// that may be deleted but not changed is deleted.
TEST(DeleteTree, RefusedAccessIsNotRefusedContent) {
  using Entry = FakeFileSystem::Entry;
  struct Case {
    const char* name;
    Entry entry;  // at Cache/entry; a folder holds a file "part"
    bool gone;
  };
  const Case cases[] = {
      {"a folder refusing delete (its access list, or another process's current directory)",
       {.info = {.folder = true}, .refusesDelete = true}, false},
      {"a file granting delete but not attribute changes", {.refusesAttributeChange = true}, true},
      {"a folder granting delete but not attribute changes",
       {.info = {.folder = true}, .refusesAttributeChange = true}, true},
      {"a file refusing delete", {.refusesDelete = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.addFolder("Cache");
    fs.add("Cache/entry", c.entry);
    if (c.entry.info.folder) fs.addFile("Cache/entry/part");
    fs.addFile("Cache/z");

    EXPECT_EQ(deleteTree(fs, "Cache"), c.gone);
    EXPECT_EQ(fs.exists("Cache/entry"), !c.gone);
    EXPECT_FALSE(fs.exists("Cache/entry/part"));
    EXPECT_FALSE(fs.exists("Cache/z"));
  }
}

// The walk keeps its folders on a stack of its own: a depth that any process of the user can make
// (a path of one-letter folders well within Windows' limit) cannot exhaust the thread's stack.
TEST(DeleteTree, AHundredThousandNestedFoldersNeedNoCallPerLevel) {
  constexpr int depth = 100000;
  for (const bool deepestHeld : {false, true}) {
    SCOPED_TRACE(deepestHeld ? "the deepest file held" : "all deletable");
    FakeFileSystem fs;
    fs.recordCalls(false);
    fs.addFolder("Cache");
    fs.addChain("Cache", depth, deepestHeld);

    EXPECT_EQ(deleteTree(fs, "Cache"), !deepestHeld);
    // Held, the deepest file keeps every folder above it, and the cache folder.
    EXPECT_EQ(fs.entriesLeft(), deepestHeld ? std::size_t{depth} + 2 : 0u);
  }
}

// Asked to stop, the deletion finishes the entry in hand and takes no further one, in a tree or
// between the folder's entries; what is left stays as it is.
TEST(EmptyFolder, AStopEndsItAfterTheEntryInHand) {
  struct Case {
    const char* name;
    std::size_t removesBeforeTheStop;
    std::string lastCall;
    std::vector<std::string> left;  // Purge's tree afterwards
  };
  const Case cases[] = {
      {"before the first entry", 0, "list Purge",
       {"Purge folder", "Purge/a folder", "Purge/a/1 file", "Purge/a/2 file", "Purge/b file"}},
      {"inside a tree", 1, "remove Purge/a/1", {"Purge folder", "Purge/a folder", "Purge/a/2 file", "Purge/b file"}},
      {"between the folder's entries", 3, "remove Purge/a", {"Purge folder", "Purge/b file"}},
      {"never", 100, "remove Purge/b", {"Purge folder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.addFolder("Purge");
    fs.addFolder("Purge/a");
    for (const char* file : {"Purge/a/1", "Purge/a/2", "Purge/b"}) fs.addFile(file);
    const auto removes = [&] {
      return static_cast<std::size_t>(std::count_if(fs.calls().begin(), fs.calls().end(),
                                                    [](const std::string& call) { return call.starts_with("remove "); }));
    };
    const FakeFileSystem::Handle purge = fs.open("Purge", Access{.list = true});
    emptyFolder(fs, purge, [&] { return removes() >= c.removesBeforeTheStop; });
    EXPECT_EQ(fs.calls().back(), c.lastCall);
    EXPECT_EQ(fs.tree("Purge"), c.left);
  }
}

// Another process changes the tree between two of the deletion's steps, at every step in turn:
// it swaps an entry for a link to something outside, or plants a new link in a folder. Whatever
// it does, nothing outside the cache folder is touched; a link it put in place before the
// deletion came to that name is deleted itself, with everything else; and a folder the deletion
// is working in cannot be swapped at all.
class RaceWithTheDeletion : public testing::Test {
 protected:
  static void makeTree(FakeFileSystem& fs) {
    fs.addFolder("Documents");
    fs.addFile("Documents/precious");
    fs.addFolder("Documents/letters");
    fs.addFile("Documents/letters/to-mother");
    for (const char* folder : {"Cache", "Cache/a", "Cache/a/b"}) fs.addFolder(folder);
    for (const char* file : {"Cache/a/b/f", "Cache/a/g", "Cache/h"}) fs.addFile(file);
  }
  static int stepsOfAnUndisturbedDeletion() {
    FakeFileSystem fs;
    makeTree(fs);
    EXPECT_TRUE(deleteTree(fs, "Cache"));
    return fs.steps();
  }

  struct Link {
    const char* name;
    const char* target;
    bool toFolder;
  };
  static constexpr Link links[] = {{"a junction to a folder outside", "Documents", true},
                                   {"a symbolic link to a file outside", "Documents/precious", false}};
  struct Entry {
    const char* path;
    bool folder;
  };
  static constexpr Entry entries[] = {{"Cache", true},        {"Cache/a", true},
                                      {"Cache/a/b", true},    {"Cache/a/b/f", false},
                                      {"Cache/a/g", false},   {"Cache/h", false}};
};

TEST_F(RaceWithTheDeletion, AnEntrySwappedForALinkAtAnyStep) {
  const int steps = stepsOfAnUndisturbedDeletion();
  int refused = 0;
  for (const Link& link : links) {
    for (const Entry& entry : entries) {
      const std::string swapped = entry.path;
      for (int step = 1; step <= steps + 1; ++step) {
        SCOPED_TRACE(std::string(link.name) + " swapped in for " + swapped + " before step " +
                     std::to_string(step));
        FakeFileSystem fs;
        makeTree(fs);
        const std::vector<std::string> outside = fs.tree("Documents");
        bool done = false, insideIt = false, alreadyOpened = false;
        fs.beforeStep(step, [&] {
          insideIt = entry.folder && fs.isOpen(swapped);
          alreadyOpened = countOf(fs.calls(), "open " + swapped) > 0;
          done = fs.swap(swapped, link.target, link.toFolder);
        });
        const bool emptied = deleteTree(fs, "Cache");

        EXPECT_EQ(fs.tree("Documents"), outside);
        if (insideIt) {
          EXPECT_FALSE(done) << "a folder the deletion works in was swapped";
        }
        refused += insideIt;
        if (!done || !alreadyOpened) {
          EXPECT_TRUE(emptied);
          EXPECT_FALSE(fs.exists("Cache"));
        }
      }
    }
  }
  EXPECT_GT(refused, 0);
}

TEST_F(RaceWithTheDeletion, ALinkPlantedAtEachDepthAtAnyStep) {
  const int steps = stepsOfAnUndisturbedDeletion();
  for (const Link& link : links) {
    for (const char* folder : {"Cache", "Cache/a", "Cache/a/b"}) {
      for (int step = 1; step <= steps + 1; ++step) {
        SCOPED_TRACE(std::string(link.name) + " planted in " + folder + " before step " +
                     std::to_string(step));
        FakeFileSystem fs;
        makeTree(fs);
        const std::vector<std::string> outside = fs.tree("Documents");
        bool beforeListing = false;
        fs.beforeStep(step, [&] {
          beforeListing = fs.exists(folder) && !fs.wasListed(folder);
          EXPECT_EQ(fs.plant(std::string(folder) + "/planted", link.target, link.toFolder),
                    fs.exists(folder));
        });
        const bool emptied = deleteTree(fs, "Cache");

        EXPECT_EQ(fs.tree("Documents"), outside);
        if (beforeListing) {
          EXPECT_TRUE(emptied);
          EXPECT_FALSE(fs.exists("Cache"));
        }
      }
    }
  }
}

}  // namespace
}  // namespace larkon
