#pragma once
// An in-memory file system for the rules of base/tree_deletion.h. It can hold what a test machine
// cannot make (links, read-only folders, access lists, entries that refuse to go, a listing that
// disagrees with the handle) and lets a test change it between any two of the deletion's steps,
// as another process could. Entries are nodes that keep their identity when they are renamed; a
// handle names a node, not a path. A folder opened to be listed is held: it can then not be
// swapped. Used through a link (listed, or opened below), a link leads to its target, so that a
// deletion that trusted a link would be seen reaching outside.
//
//   FakeFileSystem fs;
//   fs.addFolder("Cache");
//   fs.addLink("Cache/link", "Documents", true);
//   deleteTree(fs, "Cache");
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/tree_deletion.h"

namespace larkon {

class FakeFileSystem {
 public:
  using Path = std::string;  // "Cache/a/b", from the top
  using Name = std::string;
  using NodeId = std::size_t;
  static constexpr NodeId none = static_cast<NodeId>(-1);

  // How an entry is made.
  struct Entry {
    EntryInfo info = {};                               // what its handle says
    std::optional<EntryInfo> listedAs = std::nullopt;  // its folder's listing's, where that differs
    const char* target = nullptr;  // a link's: used through the link, the entry leads there
    // By its access list, or held by another process without delete sharing.
    bool refusesDelete = false;
    bool refusesAttributeChange = false;  // by its access list
    bool undeletable = false;             // refuses to go, even opened to be deleted
    // The system refuses to rename it: on Windows a folder with a file open in it, or a move to
    // another volume.
    bool unmovable = false;
  };

  class Handle {
   public:
    Handle() = default;
    Handle(FakeFileSystem* fileSystem, NodeId node, Access access)
        : fileSystem_(fileSystem), node_(node), access_(access) {}
    Handle(Handle&& other) noexcept
        : fileSystem_(std::exchange(other.fileSystem_, nullptr)), node_(other.node_),
          access_(other.access_) {}
    Handle& operator=(Handle&& other) noexcept {
      if (this != &other) {
        close();
        fileSystem_ = std::exchange(other.fileSystem_, nullptr);
        node_ = other.node_;
        access_ = other.access_;
      }
      return *this;
    }
    ~Handle() { close(); }
    explicit operator bool() const { return fileSystem_ != nullptr; }
    NodeId node() const { return node_; }
    const Access& access() const { return access_; }

   private:
    void close() {
      if (fileSystem_) fileSystem_->close(node_, access_.list);
      fileSystem_ = nullptr;
    }
    FakeFileSystem* fileSystem_ = nullptr;
    NodeId node_ = none;
    Access access_;
  };

  // ignoresReadOnly: remove deletes read-only entries, as Windows' disposition that ignores the
  // attribute does; otherwise the attribute stands in the way, as on Wine and older Windows.
  explicit FakeFileSystem(bool ignoresReadOnly = false) : ignoresReadOnly_(ignoresReadOnly) {
    newNode("", {.info = {.folder = true}});
  }

  void add(const Path& path, const Entry& entry) {
    attach(path, newNode(path, entry, entry.target ? entry.target : ""));
  }
  void addFile(const Path& path) { add(path, {}); }
  void addFolder(const Path& path) { add(path, {.info = {.folder = true}}); }
  void addLink(const Path& path, const Path& target, bool toFolder) {
    attach(path, newLink(path, target, toFolder));
  }
  // A chain of depth nested folders "d" under the folder at path, with a file "f" in the deepest;
  // made without paths, which would be as long as the chain, and labelled with their level.
  void addChain(const Path& path, int depth, bool fileUndeletable) {
    NodeId folder = find(path, true);
    ASSERT_NE(folder, none) << path;
    for (int level = 1; level <= depth; ++level) {
      const NodeId next = newNode(std::to_string(level), {.info = {.folder = true}});
      connect(folder, "d", next);
      folder = next;
    }
    connect(folder, "f", newNode("f", {.undeletable = fileUndeletable}));
  }

  bool exists(const Path& path) const { return find(path, false) != none; }
  std::optional<EntryInfo> infoAt(const Path& path) const {
    const NodeId node = find(path, false);
    if (node == none) return std::nullopt;
    return nodes_[node].entry.info;
  }
  // Every entry under path, with its kind, links not followed.
  std::vector<std::string> tree(const Path& path) const {
    std::vector<std::string> lines;
    const NodeId node = find(path, false);
    if (node != none) describe(node, path, lines);
    return lines;
  }
  // Entries still in the file system, links and the top not counted.
  std::size_t entriesLeft() const {
    return static_cast<std::size_t>(
        std::count_if(nodes_.begin() + 1, nodes_.end(),
                      [](const Node& node) { return node.parent != none && node.target.empty(); }));
  }
  const std::vector<std::string>& calls() const { return calls_; }
  int steps() const { return steps_; }
  // Leaves the calls out of calls(), for a deletion of very many entries.
  void recordCalls(bool record) { recordCalls_ = record; }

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
  // What another process can do to a link it made, also while the deletion holds it: rewrite it
  // in place as a link of another kind to another target. false where there is no link.
  bool relink(const Path& path, const Path& target, const EntryInfo& info) {
    const NodeId node = find(path, false);
    if (node == none || nodes_[node].target.empty()) return false;
    nodes_[node].entry.info = info;
    nodes_[node].entry.listedAs = std::nullopt;
    nodes_[node].target = target;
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

  // The file-system interface of base/tree_deletion.h.
  std::optional<EntryInfo> lookUp(const Path& path) {
    step("look " + path);
    return listedInfo(find(path, false));
  }
  std::optional<EntryInfo> lookUp(const Handle& folder, const Name& name) {
    const NodeId through = followed(folder.node());
    step("look " + nodes_[through].label + "/" + name);
    return listedInfo(child(through, name));
  }
  Handle open(const Path& path, Access access) {
    step("open " + path);
    return openNode(find(path, access.followLink), access);
  }
  Handle open(const Handle& folder, const Name& name, Access access) {
    const NodeId through = followed(folder.node());
    step("open " + nodes_[through].label + "/" + name);
    const NodeId node = child(through, name);
    return openNode(access.followLink && node != none ? followed(node) : node, access);
  }
  std::optional<EntryInfo> inspect(const Handle& entry) {
    step("inspect " + nodes_[entry.node()].label);
    return nodes_[entry.node()].entry.info;
  }
  std::vector<ListedEntry<Name>> list(const Handle& folder) {
    EXPECT_TRUE(folder.access().list) << "listed without being opened to be listed";
    Node& node = nodes_[followed(folder.node())];
    step("list " + node.label);
    node.listed = true;
    std::vector<ListedEntry<Name>> entries;
    for (const auto& [name, entry] : node.entries) entries.push_back({name, *listedInfo(entry)});
    return entries;
  }
  Removal remove(const Handle& entry) {
    EXPECT_TRUE(entry.access().remove) << "removed without being opened to be deleted";
    Node& node = nodes_[entry.node()];
    step("remove " + node.label);
    if (node.entry.info.readOnly && !ignoresReadOnly_) return {false, false};
    if (node.entry.undeletable || !node.entries.empty()) return {false, ignoresReadOnly_};
    detach(entry.node());
    return {true, ignoresReadOnly_};
  }
  Handle createFolder(const Handle& folder, const Name& name, Access access) {
    const NodeId through = followed(folder.node());
    step("create " + nodes_[through].label + "/" + name);
    if (child(through, name) == none) {
      connect(through, name, newNode(nodes_[through].label + "/" + name, {.info = {.folder = true}}));
    }
    return openNode(child(through, name), access);
  }
  bool rename(const Handle& entry, const Handle& folder, const Name& name) {
    EXPECT_TRUE(entry.access().remove) << "renamed without being opened to be deleted";
    const NodeId into = followed(folder.node());
    step("rename " + nodes_[entry.node()].label + " to " + nodes_[into].label + "/" + name);
    if (nodes_[entry.node()].entry.unmovable || child(into, name) != none) return false;
    detach(entry.node());
    connect(into, name, entry.node());
    return true;
  }
  bool setReadOnly(const Handle& entry, bool readOnly) {
    EXPECT_TRUE(entry.access().changeAttributes) << "attributes changed without the access";
    Node& node = nodes_[entry.node()];
    step((readOnly ? "mark " : "clear ") + node.label);
    node.entry.info.readOnly = readOnly;
    if (node.entry.listedAs) node.entry.listedAs->readOnly = readOnly;
    return true;
  }

 private:
  struct Node {
    std::string label;  // the path it was made at
    Entry entry;        // without its target, which is kept here:
    Path target;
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

  NodeId newNode(const Path& label, const Entry& entry, const Path& target = {}) {
    Node node;
    node.label = label;
    node.entry = entry;
    node.entry.target = nullptr;
    node.target = target;
    nodes_.push_back(std::move(node));
    return nodes_.size() - 1;
  }
  NodeId newLink(const Path& label, const Path& target, bool toFolder) {
    return newNode(
        label, {.info = {toFolder, false, true, toFolder ? junctionTag : symbolicLinkTag}}, target);
  }
  void attach(const Path& path, NodeId node) {
    const auto [parent, name] = split(path);
    const NodeId folder = find(parent, true);
    ASSERT_NE(folder, none) << path;
    connect(folder, name, node);
  }
  void connect(NodeId folder, const Name& name, NodeId node) {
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

  std::optional<EntryInfo> listedInfo(NodeId node) const {
    if (node == none) return std::nullopt;
    const Entry& entry = nodes_[node].entry;
    return entry.listedAs ? *entry.listedAs : entry.info;
  }
  NodeId child(NodeId folder, const Name& name) const {
    const auto found = nodes_[folder].entries.find(name);
    return found == nodes_[folder].entries.end() ? none : found->second;
  }
  // The node at path; links on the way are followed, the last one only when followLast.
  NodeId find(const Path& path, bool followLast) const {
    NodeId node = 0;
    std::size_t start = 0;
    while (start < path.size()) {
      const auto end = std::min(path.find('/', start), path.size());
      node = child(followed(node), path.substr(start, end - start));
      if (node == none) return none;
      start = end + 1;
    }
    return followLast ? followed(node) : node;
  }
  NodeId followed(NodeId node) const {
    if (nodes_[node].target.empty()) return node;
    const NodeId target = find(nodes_[node].target, true);
    return target != none ? target : node;
  }

  void describe(NodeId node, const Path& path, std::vector<std::string>& lines) const {
    const bool link = !nodes_[node].target.empty();
    lines.push_back(path + (link ? " link" : nodes_[node].entry.info.folder ? " folder" : " file"));
    if (link) return;
    for (const auto& [name, child] : nodes_[node].entries) {
      describe(child, path + "/" + name, lines);
    }
  }

  Handle openNode(NodeId node, Access access) {
    if (node == none) return {};
    Node& entry = nodes_[node];
    if ((access.remove && entry.entry.refusesDelete) ||
        (access.changeAttributes && entry.entry.refusesAttributeChange)) {
      return {};
    }
    ++entry.openHandles;
    if (access.list) ++entry.holders;
    return {this, node, access};
  }
  void close(NodeId node, bool held) {
    --nodes_[node].openHandles;
    if (held) --nodes_[node].holders;
  }

  void step(std::string call) {
    if (++steps_ == changeStep_ && change_) change_();
    if (recordCalls_) calls_.push_back(std::move(call));
  }

  bool ignoresReadOnly_;
  std::vector<Node> nodes_;  // [0]: the top, holding "Cache" and what lies beside it
  std::vector<std::string> calls_;
  bool recordCalls_ = true;
  int steps_ = 0;
  int changeStep_ = 0;
  std::function<void()> change_;
};

}  // namespace larkon
