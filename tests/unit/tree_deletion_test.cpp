#include "base/tree_deletion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace larkon {
namespace {

constexpr std::uint32_t cloudFileTag = 0x9000001A;  // IO_REPARSE_TAG_CLOUD_A: not a link

// An in-memory file system that can hold what a test machine cannot make (links, read-only
// folders, entries that refuse to go) and that lets a test change it between any two of the
// deletion's steps, as another process could. Entries are nodes that keep their identity when
// they are renamed; a handle names a node, not a path. A folder opened asFolder is held: it can
// then not be swapped. Used through a link (listed, or opened below), a link leads to its target,
// so that a deletion that trusted a link would be seen reaching outside.
class FakeFileSystem {
 public:
  using Path = std::string;  // "Cache/a/b", from the top
  using Name = std::string;
  using NodeId = std::size_t;
  static constexpr NodeId none = static_cast<NodeId>(-1);

  class Handle {
   public:
    Handle() = default;
    Handle(FakeFileSystem* fileSystem, NodeId node, bool held)
        : fileSystem_(fileSystem), node_(node), held_(held) {}
    Handle(Handle&& other) noexcept
        : fileSystem_(std::exchange(other.fileSystem_, nullptr)), node_(other.node_),
          held_(other.held_) {}
    Handle& operator=(Handle&&) = delete;
    ~Handle() {
      if (fileSystem_) fileSystem_->close(node_, held_);
    }
    explicit operator bool() const { return fileSystem_ != nullptr; }
    NodeId node() const { return node_; }

   private:
    FakeFileSystem* fileSystem_ = nullptr;
    NodeId node_ = none;
    bool held_ = false;
  };

  FakeFileSystem() { newNode("", {true}, "", false); }

  void add(const Path& path, EntryInfo info, bool undeletable = false) {
    attach(path, newNode(path, info, "", undeletable));
  }
  void addFile(const Path& path) { add(path, {}); }
  void addFolder(const Path& path) { add(path, {true}); }
  void addLink(const Path& path, const Path& target, bool toFolder) {
    attach(path, newLink(path, target, toFolder));
  }

  bool exists(const Path& path) const { return find(path, false) != none; }
  // Every entry under path, with its kind, links not followed.
  std::vector<std::string> tree(const Path& path) const {
    std::vector<std::string> lines;
    const NodeId node = find(path, false);
    if (node != none) describe(node, path, lines);
    return lines;
  }
  const std::vector<std::string>& calls() const { return calls_; }
  int steps() const { return steps_; }

  // Runs the change just before the deletion's step number step (1 is its first call).
  void beforeStep(int step, std::function<void()> change) {
    changeStep_ = step;
    change_ = std::move(change);
  }

  // What another process can do. swap: the entry at path is renamed away, and a link takes its
  // name; refused while the entry is held. plant: a new link; refused where the name is taken.
  bool swap(const Path& path, const Path& target, bool toFolder) {
    const NodeId old = find(path, false);
    if (old != none) {
      if (nodes_[old].holders > 0) return false;  // a sharing violation on Windows
      detach(old);
    }
    return plant(path, target, toFolder);
  }
  bool plant(const Path& path, const Path& target, bool toFolder) {
    const auto [parent, name] = split(path);
    const NodeId folder = find(parent, true);
    if (folder == none || nodes_[folder].entries.count(name)) return false;
    attach(path, newLink(path, target, toFolder));
    return true;
  }
  // Whether the deletion has the entry at path open now, and whether it listed it.
  bool isOpen(const Path& path) const {
    const NodeId node = find(path, false);
    return node != none && nodes_[node].openHandles > 0;
  }
  bool wasListed(const Path& path) const {
    const NodeId node = find(path, false);
    return node != none && nodes_[node].listed;
  }

  // The file-system interface of deleteTree.
  Found lookUp(const Path& path) {
    step("look " + path);
    const NodeId node = find(path, false);
    if (node == none) return Found::nothing;
    return nodes_[node].info.folder ? Found::folder : Found::file;
  }
  Handle open(const Path& path, bool asFolder) {
    step("open " + path);
    return openNode(find(path, false), asFolder);
  }
  Handle open(const Handle& folder, const Name& name, bool asFolder) {
    const NodeId through = followed(folder.node());
    step("open " + nodes_[through].label + "/" + name);
    const auto found = nodes_[through].entries.find(name);
    return openNode(found == nodes_[through].entries.end() ? none : found->second, asFolder);
  }
  std::optional<EntryInfo> inspect(const Handle& entry) {
    step("inspect " + nodes_[entry.node()].label);
    return nodes_[entry.node()].info;
  }
  std::vector<ListedEntry<Name>> list(const Handle& folder) {
    Node& node = nodes_[followed(folder.node())];
    step("list " + node.label);
    node.listed = true;
    std::vector<ListedEntry<Name>> entries;
    for (const auto& [name, child] : node.entries) entries.push_back({name, nodes_[child].info.folder});
    return entries;
  }
  bool remove(const Handle& entry) {
    Node& node = nodes_[entry.node()];
    step("remove " + node.label);
    if (node.undeletable || node.info.readOnly || !node.entries.empty()) return false;
    detach(entry.node());
    return true;
  }
  bool clearReadOnly(const Handle& entry) {
    step("clear " + nodes_[entry.node()].label);
    nodes_[entry.node()].info.readOnly = false;
    return true;
  }

 private:
  struct Node {
    std::string label;  // the path it was made at
    EntryInfo info;
    Path target;  // a link's
    bool undeletable = false;
    NodeId parent = none;  // none: renamed away or deleted
    std::map<Name, NodeId> entries;
    int openHandles = 0;
    int holders = 0;
    bool listed = false;
  };

  static std::pair<Path, Name> split(const Path& path) {
    const auto cut = path.rfind('/');
    if (cut == Path::npos) return {"", path};
    return {path.substr(0, cut), path.substr(cut + 1)};
  }

  NodeId newNode(const Path& label, EntryInfo info, const Path& target, bool undeletable) {
    Node node;
    node.label = label;
    node.info = info;
    node.target = target;
    node.undeletable = undeletable;
    nodes_.push_back(std::move(node));
    return nodes_.size() - 1;
  }
  NodeId newLink(const Path& label, const Path& target, bool toFolder) {
    return newNode(label, {toFolder, false, toFolder ? junctionTag : symbolicLinkTag}, target, false);
  }
  void attach(const Path& path, NodeId node) {
    const auto [parent, name] = split(path);
    const NodeId folder = find(parent, true);
    ASSERT_NE(folder, none) << path;
    nodes_[folder].entries[name] = node;
    nodes_[node].parent = folder;
  }
  void detach(NodeId node) {
    Node& entry = nodes_[node];
    if (entry.parent == none) return;
    auto& siblings = nodes_[entry.parent].entries;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
      if (it->second == node) {
        siblings.erase(it);
        break;
      }
    }
    entry.parent = none;
  }

  // The node at path; links on the way are followed, the last one only when followLast.
  NodeId find(const Path& path, bool followLast) const {
    NodeId node = 0;
    std::size_t start = 0;
    while (start < path.size()) {
      const auto end = std::min(path.find('/', start), path.size());
      node = followed(node);
      const auto found = nodes_[node].entries.find(path.substr(start, end - start));
      if (found == nodes_[node].entries.end()) return none;
      node = found->second;
      start = end + 1;
    }
    return followLast ? followed(node) : node;
  }
  NodeId followed(NodeId node) const {
    if (!isLink(nodes_[node].info)) return node;
    const NodeId target = find(nodes_[node].target, true);
    return target != none ? target : node;
  }

  void describe(NodeId node, const Path& path, std::vector<std::string>& lines) const {
    const EntryInfo& info = nodes_[node].info;
    lines.push_back(path + (isLink(info) ? " link" : info.folder ? " folder" : " file"));
    if (isLink(info)) return;
    for (const auto& [name, child] : nodes_[node].entries) describe(child, path + "/" + name, lines);
  }

  Handle openNode(NodeId node, bool asFolder) {
    if (node == none) return {};
    Node& entry = nodes_[node];
    ++entry.openHandles;
    if (asFolder) ++entry.holders;
    return {this, node, asFolder};
  }
  void close(NodeId node, bool held) {
    --nodes_[node].openHandles;
    if (held) --nodes_[node].holders;
  }

  void step(std::string call) {
    if (++steps_ == changeStep_ && change_) change_();
    calls_.push_back(std::move(call));
  }

  std::vector<Node> nodes_;  // [0]: the top, holding "Cache" and what lies beside it
  std::vector<std::string> calls_;
  int steps_ = 0;
  int changeStep_ = 0;
  std::function<void()> change_;
};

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

TEST(DeleteTree, ReadOnlyFilesAndFoldersAreClearedOnlyWhereInTheWay) {
  FakeFileSystem fs;
  fs.add("Cache", {true, true});
  fs.add("Cache/ro", {false, true});
  fs.addFile("Cache/rw");
  EXPECT_TRUE(deleteTree(fs, "Cache"));
  EXPECT_FALSE(fs.exists("Cache"));
  EXPECT_EQ(countOf(fs.calls(), "clear Cache"), 1u);
  EXPECT_EQ(countOf(fs.calls(), "clear Cache/ro"), 1u);
  EXPECT_EQ(countOf(fs.calls(), "clear Cache/rw"), 0u);
}

// Symbolic links and junctions are removed themselves; any other reparse point is an ordinary
// folder or file.
TEST(DeleteTree, OnlySymbolicLinksAndJunctionsCountAsLinks) {
  struct Case {
    const char* name;
    EntryInfo entry;
    bool link;
  };
  // A link's tag comes from addLink; the table names it for the reader.
  const Case cases[] = {
      {"junction", {true, false, junctionTag}, true},
      {"symbolic link to a folder", {true, false, symbolicLinkTag}, true},
      {"symbolic link to a file", {false, false, symbolicLinkTag}, true},
      {"cloud file placeholder folder", {true, false, cloudFileTag}, false},
      {"cloud file placeholder file", {false, false, cloudFileTag}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.addFolder("Documents");
    fs.addFile("Documents/precious");
    fs.addFolder("Cache");
    if (c.link) {
      fs.addLink("Cache/entry", c.entry.folder ? "Documents" : "Documents/precious", c.entry.folder);
    } else {
      fs.add("Cache/entry", c.entry);
      if (c.entry.folder) fs.addFile("Cache/entry/part");
    }
    const std::vector<std::string> outside = fs.tree("Documents");

    EXPECT_TRUE(deleteTree(fs, "Cache"));
    EXPECT_FALSE(fs.exists("Cache"));
    EXPECT_EQ(fs.tree("Documents"), outside);
    const bool listed = countOf(fs.calls(), "list Cache/entry") == 1;
    EXPECT_EQ(listed, !c.link && c.entry.folder);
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

// A profile folder moved to another drive with a junction still has its caches purged.
TEST(DeleteTree, LinksAboveTheFolderAreFollowed) {
  FakeFileSystem fs;
  fs.addFolder("D");
  fs.addFolder("D/Default");
  fs.addFolder("D/Default/Cache");
  fs.addFile("D/Default/Cache/data_0");
  fs.addFolder("Profile");
  fs.addLink("Profile/EBWebView", "D", true);
  EXPECT_TRUE(deleteTree(fs, "Profile/EBWebView/Default/Cache"));
  EXPECT_FALSE(fs.exists("D/Default/Cache"));
  EXPECT_TRUE(fs.exists("D/Default"));
  EXPECT_TRUE(fs.exists("Profile/EBWebView"));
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
  EXPECT_EQ(countOf(fs.calls(), "remove Cache/a"), 0u);
  EXPECT_EQ(countOf(fs.calls(), "remove Cache"), 0u);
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
