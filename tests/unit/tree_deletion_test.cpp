#include "base/tree_deletion.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace larkon {
namespace {

// An in-memory tree that can hold what a test machine cannot make: links (never followed),
// read-only folders and entries that refuse to go.
class FakeFileSystem {
 public:
  using Path = std::string;

  struct Node {
    EntryInfo info;
    bool undeletable = false;
  };

  void add(const Path& path, EntryInfo info, bool undeletable = false) {
    nodes_[path] = {info, undeletable};
  }
  void addFile(const Path& path) { add(path, {}); }
  void addFolder(const Path& path) { add(path, {true, false, false}); }

  bool exists(const Path& path) const { return nodes_.count(path) > 0; }
  const std::vector<std::string>& calls() const { return calls_; }

  std::optional<EntryInfo> inspect(const Path& path) {
    const auto found = nodes_.find(path);
    if (found == nodes_.end()) return std::nullopt;
    return found->second.info;
  }

  std::vector<Entry<Path>> listEntries(const Path& folder) {
    calls_.push_back("list " + folder);
    std::vector<Entry<Path>> entries;
    for (const auto& [path, node] : nodes_) {
      if (isChild(folder, path)) entries.push_back({path, node.info});
    }
    return entries;
  }

  bool deleteFile(const Path& path) { return remove(path, false); }
  bool removeFolder(const Path& path) { return remove(path, true); }

  bool clearReadOnly(const Path& path) {
    calls_.push_back("clear " + path);
    nodes_.at(path).info.readOnly = false;
    return true;
  }

 private:
  static bool isChild(const Path& folder, const Path& path) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/' && path.find('/', folder.size() + 1) == Path::npos;
  }

  bool remove(const Path& path, bool asFolder) {
    calls_.push_back((asFolder ? "rmdir " : "del ") + path);
    Node& node = nodes_.at(path);
    if (node.undeletable || node.info.readOnly || node.info.folder != asFolder) return false;
    if (asFolder && !node.info.link) {
      for (const auto& [other, unused] : nodes_) {
        if (isChild(path, other)) return false;  // not empty
      }
    }
    nodes_.erase(path);
    return true;
  }

  std::map<Path, Node> nodes_;
  std::vector<std::string> calls_;
};

TEST(DeleteTree, NothingThereIsDone) {
  FakeFileSystem fs;
  EXPECT_TRUE(deleteTree(fs, "Cache"));
  EXPECT_TRUE(fs.calls().empty());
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
  EXPECT_EQ(fs.calls().back(), "rmdir Cache");
}

TEST(DeleteTree, ReadOnlyFilesAndFoldersAreClearedOnlyWhereInTheWay) {
  FakeFileSystem fs;
  fs.add("Cache", {true, false, true});
  fs.add("Cache/ro", {false, false, true});
  fs.addFile("Cache/rw");
  EXPECT_TRUE(deleteTree(fs, "Cache"));
  EXPECT_FALSE(fs.exists("Cache"));
  const auto& calls = fs.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "clear Cache"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "clear Cache/ro"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "clear Cache/rw"), 0);
}

TEST(DeleteTree, LinksAreRemovedThemselvesAndNeverFollowed) {
  FakeFileSystem fs;
  fs.addFolder("Cache");
  fs.add("Cache/junction", {true, true, false});  // points at "Documents"
  fs.add("Cache/file-link", {false, true, false});
  fs.addFolder("Documents");
  fs.addFile("Documents/precious");
  EXPECT_TRUE(deleteTree(fs, "Cache"));
  const auto& calls = fs.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "list Cache/junction"), 0);
  EXPECT_FALSE(fs.exists("Cache/junction"));
  EXPECT_FALSE(fs.exists("Cache/file-link"));
  EXPECT_TRUE(fs.exists("Documents/precious"));
}

TEST(DeleteTree, ARootThatIsALinkIsRemovedItself) {
  FakeFileSystem fs;
  fs.add("Cache", {true, true, false});
  fs.addFile("Cache/target-content");
  EXPECT_TRUE(deleteTree(fs, "Cache"));
  EXPECT_TRUE(fs.exists("Cache/target-content"));
  EXPECT_EQ(fs.calls(), (std::vector<std::string>{"rmdir Cache"}));
}

TEST(DeleteTree, WhatCannotBeDeletedIsSkippedAndEverythingElseGoes) {
  FakeFileSystem fs;
  fs.addFolder("Cache");
  fs.addFolder("Cache/a");
  fs.add("Cache/a/held", {}, true);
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
  const auto& calls = fs.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "rmdir Cache/a"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "rmdir Cache"), 0);
}

}  // namespace
}  // namespace larkon
