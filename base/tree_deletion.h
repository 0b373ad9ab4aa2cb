#pragma once
// Deletes an entry of a folder, with all its content, by rules that keep going past what cannot be
// deleted and that another process cannot redirect. From the entry down, every step goes through
// an open handle: a folder is checked and listed through the handle that holds it, its entries are
// opened relative to that handle, and each entry is deleted through its own handle. An entry
// swapped for a link after it was listed is therefore still only that link, and it is deleted
// itself. The folders being emptied are kept on a stack of their own, not on the call stack, so
// that no depth of folders can exhaust it. Written over a small file-system interface so that the
// rules can be shown with entries and races a test machine cannot make (junctions, symbolic links,
// read-only folders, access lists, a folder swapped for a link between any two steps).
//
// A FileSystem offers:
//   using Path = ...; using Name = ...;
//   using Handle = ...;  a movable owner of one open entry; converts to true when open
//   std::optional<EntryInfo> lookUp(const Path&);
//       the entry at the path as its folder's listing shows it, links above followed; nullopt: none
//   std::optional<EntryInfo> lookUp(const Handle& folder, const Name&);   the same, in a folder
//   Handle open(const Path&, Access);     the entry at the path, links above followed
//   Handle open(const Handle& folder, const Name&, Access);   an entry of an open folder
//   std::optional<EntryInfo> inspect(const Handle&);   what the open entry says; nullopt: unknown
//   std::vector<ListedEntry<Name>> list(const Handle& folder);   without "." and ".."
//   Removal remove(const Handle&);   deletes the open entry itself, a link and never its target
//   bool setReadOnly(const Handle&, bool readOnly);
// open gives nothing where the entry's access list, or another process that has it open, refuses
// any part of the access asked for.
//
//   WindowsFileSystem fileSystem;   // base/win/file_system.h
//   const auto profile = openFolder(fileSystem, fileSystemPath(profileFolder), LinkPolicy::followAll);
//   const auto folder = openFolder(fileSystem, profile.folder, std::wstring(L"Default"),
//                                  LinkPolicy::followAll);
//   if (folder.folder) deleteEntry(fileSystem, folder.folder, std::wstring(L"Cache"));
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace larkon {

inline constexpr std::uint32_t symbolicLinkTag = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK
inline constexpr std::uint32_t junctionTag = 0xA0000003;      // IO_REPARSE_TAG_MOUNT_POINT

// What the file system says of an entry, through its open handle or in its folder's listing. The
// two can differ: Wine lists a folder link made on the Linux side as a reparse point, and its
// handle then reports the plain folder the link leads to.
struct EntryInfo {
  bool folder = false;
  bool readOnly = false;
  bool reparsePoint = false;
  std::uint32_t reparseTag = 0;  // a reparse point's; 0 where the file system did not say
};

// A symbolic link, a junction, or a reparse point whose kind is not known, which may be either.
// Other reparse points (a cloud file's placeholder, for example) are folders and files like any
// other.
constexpr bool isLink(const EntryInfo& info) {
  return info.reparsePoint && (info.reparseTag == symbolicLinkTag ||
                               info.reparseTag == junctionTag || info.reparseTag == 0);
}
constexpr bool isJunction(const EntryInfo& info) {
  return info.reparsePoint && info.reparseTag == junctionTag;
}

// Which links openFolder follows at the folders it opens (links above them are always followed).
// Windows' redirection trust vets junctions only, so where it is on, only junctions are followed.
enum class LinkPolicy { followAll, followJunctionsOnly, followNone };

// What a listing says of an entry, which may change before it is opened.
template <class Name>
struct ListedEntry {
  Name name;
  EntryInfo info;
};

// What an entry is opened for.
struct Access {
  // Listed; and held: nobody can rename, replace or delete it until it is closed.
  bool list = false;
  bool remove = false;
  bool changeAttributes = false;  // setReadOnly
  bool followLink = false;        // a link at the entry is followed; otherwise the link is opened
};

// How remove went. Where the system deletes an entry in spite of its read-only attribute, it does
// so, and the attribute cannot have stood in the way.
struct Removal {
  bool done = false;
  bool readOnlyIgnored = false;
};

namespace treeDeletion {

template <class FileSystem>
struct Opened {
  typename FileSystem::Handle handle;
  Access access;
};

// Opens an entry to delete it, asking for less where its access list or another process refuses:
// to delete it and to change its attributes, then only to delete it, and a folder, last, only to
// be emptied (as when another process has it open as its current directory). Only what its listing
// calls a folder, and no link, is opened to be listed.
template <class FileSystem, class OpenWith>
Opened<FileSystem> openToDelete(const EntryInfo& listed, OpenWith openWith) {
  const bool list = listed.folder && !isLink(listed);
  const Access ways[] = {{.list = list, .remove = true, .changeAttributes = true},
                         {.list = list, .remove = true},
                         {.list = list}};
  for (const Access& access : ways) {
    if (!access.remove && !access.list) break;
    if (auto handle = openWith(access)) return {std::move(handle), access};
  }
  return {};
}

// Deletes an opened entry that holds nothing (any more); true when it is gone.
template <class FileSystem>
bool removeOpened(FileSystem& fileSystem, const Opened<FileSystem>& entry) {
  if (!entry.access.remove) return false;
  const Removal removal = fileSystem.remove(entry.handle);
  if (removal.done) return true;
  if (removal.readOnlyIgnored || !entry.access.changeAttributes) return false;
  // The read-only attribute is cleared only where it stands in the way, and put back when the
  // entry stays all the same: it is also the attribute of every hard link to the same file,
  // inside the cache or not.
  const std::optional<EntryInfo> info = fileSystem.inspect(entry.handle);
  if (!info || !info->readOnly || !fileSystem.setReadOnly(entry.handle, false)) return false;
  if (fileSystem.remove(entry.handle).done) return true;
  static_cast<void>(fileSystem.setReadOnly(entry.handle, true));
  return false;
}

template <class FileSystem>
struct FolderBeingEmptied {
  Opened<FileSystem> folder;
  std::vector<ListedEntry<typename FileSystem::Name>> left;  // the next one last
  bool emptied = true;
};

// Deletes an entry opened by openToDelete, emptying it first when it is a folder; true when nothing
// remains of it. A folder stays held from its opening until it is deleted, so that nobody can swap
// it for a link while it is being emptied. Once stopRequested() says so, it takes no further entry
// and leaves what is left as it is (false).
template <class FileSystem, class StopRequested>
bool deleteOpened(FileSystem& fileSystem, Opened<FileSystem> top, StopRequested& stopRequested) {
  std::vector<FolderBeingEmptied<FileSystem>> stack;
  // A folder to empty goes onto the stack (nullopt); anything else is deleted now.
  const auto take = [&](Opened<FileSystem> entry) -> std::optional<bool> {
    if (!entry.handle) return false;
    if (entry.access.list) {
      const std::optional<EntryInfo> info = fileSystem.inspect(entry.handle);
      if (!info) return false;
      // Decided from the open entry, which cannot change any more, and from its listing before.
      if (info->folder && !isLink(*info)) {
        auto entries = fileSystem.list(entry.handle);
        std::reverse(entries.begin(), entries.end());
        stack.push_back({std::move(entry), std::move(entries)});
        return std::nullopt;
      }
    }
    return removeOpened(fileSystem, entry);
  };

  std::optional<bool> gone = take(std::move(top));
  while (!stack.empty()) {
    if (stopRequested()) return false;
    FolderBeingEmptied<FileSystem>& current = stack.back();
    if (current.left.empty()) {
      // A folder that still holds something stays.
      const bool folderGone = current.emptied && removeOpened(fileSystem, current.folder);
      stack.pop_back();
      if (stack.empty()) {
        gone = folderGone;
      } else {
        stack.back().emptied = folderGone && stack.back().emptied;
      }
      continue;
    }
    const auto listed = std::move(current.left.back());
    current.left.pop_back();
    // Opened relative to the held folder, so that the entry is one of this folder's own.
    Opened<FileSystem> entry = openToDelete<FileSystem>(listed.info, [&](const Access& access) {
      return fileSystem.open(current.folder.handle, listed.name, access);
    });
    // current is no longer valid once take has pushed a folder.
    const std::optional<bool> entryGone = take(std::move(entry));
    if (entryGone) stack.back().emptied = *entryGone && stack.back().emptied;
  }
  return *gone;
}

}  // namespace treeDeletion

// A deletion that nobody stops.
struct NeverStop {
  constexpr bool operator()() const { return false; }
};

// Deletes the entry name of an open folder, with all its content; true when nothing remains of it.
// Nothing there counts as done. Once stopRequested() says so, it takes no further entry: the one in
// hand is finished, the rest stays.
template <class FileSystem, class StopRequested = NeverStop>
bool deleteEntry(FileSystem& fileSystem, const typename FileSystem::Handle& folder,
                 const typename FileSystem::Name& name, StopRequested stopRequested = {}) {
  const std::optional<EntryInfo> listed = fileSystem.lookUp(folder, name);
  if (!listed) return true;
  return treeDeletion::deleteOpened(
      fileSystem,
      treeDeletion::openToDelete<FileSystem>(
          *listed, [&](const Access& access) { return fileSystem.open(folder, name, access); }),
      stopRequested);
}

// Deletes whatever lies at path (links above it followed), with all its content; nothing there
// counts as done.
template <class FileSystem>
bool deleteTree(FileSystem& fileSystem, const typename FileSystem::Path& path) {
  const std::optional<EntryInfo> listed = fileSystem.lookUp(path);
  if (!listed) return true;
  NeverStop neverStop;
  return treeDeletion::deleteOpened(
      fileSystem,
      treeDeletion::openToDelete<FileSystem>(
          *listed, [&](const Access& access) { return fileSystem.open(path, access); }),
      neverStop);
}

// What openFolder gives: the folder, held, or nothing; and whether nothing is because of a link
// there that the policy does not follow (as opposed to nothing there, or no folder).
template <class Handle>
struct OpenedFolder {
  Handle folder;
  bool linkNotFollowed = false;
};

namespace treeDeletion {

// Opens one folder for openFolder: lookUp gives it as its folder lists it, open opens it. A link
// that is not to be followed, by the listing or by its handle, gives nothing. A junction that is
// followed stays held while it is followed, so that nobody can rename or replace it, and it must
// still be a junction afterwards.
template <class FileSystem, class LookUp, class Open>
OpenedFolder<typename FileSystem::Handle> openOneFolder(FileSystem& fileSystem, LinkPolicy links,
                                                        LookUp lookUp, Open open) {
  using Handle = typename FileSystem::Handle;
  if (links == LinkPolicy::followAll) return {open(Access{.list = true, .followLink = true})};
  const bool junctionsFollowed = links == LinkPolicy::followJunctionsOnly;
  const std::optional<EntryInfo> listed = lookUp();
  if (!listed) return {};
  // Once a link is known to be there, whatever stops the opening is a link not followed.
  const auto notFollowed = [] { return OpenedFolder<Handle>{Handle{}, true}; };
  if (isLink(*listed) && !(junctionsFollowed && isJunction(*listed))) return notFollowed();
  Handle entry = open(Access{.list = true});
  const std::optional<EntryInfo> info = entry ? fileSystem.inspect(entry) : std::nullopt;
  if (!info) return {Handle{}, isLink(*listed)};
  if (!isLink(*listed) && !isLink(*info)) {
    if (!info->folder) return {};
    return {std::move(entry)};
  }
  if (!junctionsFollowed || !isJunction(*info)) return notFollowed();
  Handle target = open(Access{.list = true, .followLink = true});
  const std::optional<EntryInfo> still = fileSystem.inspect(entry);
  if (!target || !still || !isJunction(*still)) return notFollowed();
  const std::optional<EntryInfo> reached = fileSystem.inspect(target);
  if (!reached || !reached->folder || isLink(*reached)) return notFollowed();
  return {std::move(target)};
}

}  // namespace treeDeletion

// Opens the folder at path and holds it; what is then opened through it stays in that one folder,
// wherever links lead. links says which links at path are followed; links above it are followed
// all the same.
template <class FileSystem>
OpenedFolder<typename FileSystem::Handle> openFolder(FileSystem& fileSystem,
                                                     const typename FileSystem::Path& path,
                                                     LinkPolicy links) {
  return treeDeletion::openOneFolder(
      fileSystem, links, [&] { return fileSystem.lookUp(path); },
      [&](const Access& access) { return fileSystem.open(path, access); });
}

// The same for the folder name in an open folder.
template <class FileSystem>
OpenedFolder<typename FileSystem::Handle> openFolder(FileSystem& fileSystem,
                                                     const typename FileSystem::Handle& folder,
                                                     const typename FileSystem::Name& name,
                                                     LinkPolicy links) {
  return treeDeletion::openOneFolder(
      fileSystem, links, [&] { return fileSystem.lookUp(folder, name); },
      [&](const Access& access) { return fileSystem.open(folder, name, access); });
}

// Deletes every entry of a folder opened to be listed, with all its content, by the rules of
// deleteEntry; the folder itself stays. Once stopRequested() says so, it takes no further entry.
template <class FileSystem, class StopRequested = NeverStop>
void emptyFolder(FileSystem& fileSystem, const typename FileSystem::Handle& folder,
                 StopRequested stopRequested = {}) {
  for (const auto& entry : fileSystem.list(folder)) {
    if (stopRequested()) return;
    static_cast<void>(deleteEntry(fileSystem, folder, entry.name, std::ref(stopRequested)));
  }
}

}  // namespace larkon
