#include "base/win/file_system.h"

#include <windows.h>
#include <winternl.h>

#include "base/wide.h"
#include "base/win/unique_handle.h"
#include "base/windows_path.h"

namespace larkon {

namespace {

static_assert(symbolicLinkTag == IO_REPARSE_TAG_SYMLINK && junctionTag == IO_REPARSE_TAG_MOUNT_POINT);

// FileDispositionInfoEx and its flags: the headers declare them only for a _WIN32_WINNT that
// names a Windows 10 release, which the project's 0x0A00 does not.
constexpr auto fileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD dispositionDelete = 0x1;
constexpr DWORD dispositionPosixSemantics = 0x2;
constexpr DWORD dispositionIgnoreReadOnly = 0x10;  // ..._FLAG_IGNORE_READONLY_ATTRIBUTE

// Not declared by winternl.h; FileFullDirectoryInformation's entries are FILE_FULL_DIR_INFO.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine,
                                               PVOID apcContext, PIO_STATUS_BLOCK status,
                                               PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS informationClass,
                                               BOOLEAN returnSingleEntry, PUNICODE_STRING fileName,
                                               BOOLEAN restartScan);
constexpr auto fileFullDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(2);
constexpr auto statusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);

// SetFileInformationByHandle's FileRenameInfo would do on Windows, but Wine 8 refuses it a name
// relative to a folder (error 87). FILE_RENAME_INFO is laid out as NtSetInformationFile's
// FILE_RENAME_INFORMATION.
extern "C" NTSTATUS NTAPI NtSetInformationFile(HANDLE file, PIO_STATUS_BLOCK status, PVOID information,
                                               ULONG length,
                                               FILE_INFORMATION_CLASS informationClass);
constexpr auto fileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);

// A folder to be listed is held: without FILE_SHARE_DELETE nobody can rename, replace or delete it
// while its entries are being deleted. Anything else shares everything, as DeleteFileW does.
DWORD accessMask(const Access& access) {
  DWORD mask = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  if (access.list) mask |= FILE_LIST_DIRECTORY;
  if (access.remove) mask |= DELETE;
  if (access.changeAttributes) mask |= FILE_WRITE_ATTRIBUTES;
  return mask;
}
DWORD sharing(const Access& access) {
  return access.list ? FILE_SHARE_READ | FILE_SHARE_WRITE
                     : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

EntryInfo entryInfo(DWORD attributes, DWORD reparseTag) {
  const bool reparsePoint = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return EntryInfo{(attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                   (attributes & FILE_ATTRIBUTE_READONLY) != 0, reparsePoint,
                   reparsePoint ? reparseTag : 0};
}

UNICODE_STRING unicodeText(const std::wstring& text) {
  UNICODE_STRING unicode;
  unicode.Buffer = const_cast<PWSTR>(text.c_str());
  unicode.Length = unicode.MaximumLength = static_cast<USHORT>(text.size() * sizeof(wchar_t));
  return unicode;
}

// A name relative to a folder's handle, for NtCreateFile; an empty one names the folder itself.
struct RelativeName {
  RelativeName(HANDLE folder, const std::wstring& name) : text(unicodeText(name)) {
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  }
  RelativeName(const RelativeName&) = delete;
  RelativeName& operator=(const RelativeName&) = delete;
  UNICODE_STRING text;
  OBJECT_ATTRIBUTES object;
};

bool isDotOrDotDot(std::wstring_view name) { return name == L"." || name == L".."; }

bool unsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION;
}

}  // namespace

std::string fullPath(std::string_view path) {
  const std::wstring given = wide(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::string(path);
    if (length < full.size()) {
      full.resize(length);
      return narrow(full);
    }
    full.resize(length);  // the size needed, with its terminating NUL
  }
}

std::wstring fileSystemPath(std::string_view path) {
  const std::string full = fullPath(path);
  return isAbsolutePath(full) ? wide(extendedLengthPath(full)) : wide(full);
}

// FindFirstFileExW on the path itself lists that one entry of its folder.
std::optional<EntryInfo> WindowsFileSystem::lookUp(const Path& path) {
  WIN32_FIND_DATAW found;
  const UniqueFindHandle search(
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
  if (!search) return std::nullopt;
  return entryInfo(found.dwFileAttributes, found.dwReserved0);
}

// The folder's listing, asked for the one name (which holds no wildcard: no name can), through a
// handle of its own: a listing handle keeps the name it was first asked for. Most names asked for
// are of nothing (a first run, no cache, no Purge), which an open that finds no such name tells
// at a fraction of a listing's cost (under Wine a tenth).
std::optional<EntryInfo> WindowsFileSystem::lookUp(const Handle& folder, const Name& name) {
  LONG opened = 0;  // the probe's handle is closed at once
  static_cast<void>(openRelative(folder, name, Access{}, FILE_OPEN, 0, &opened));
  if (opened == statusObjectNameNotFound) return std::nullopt;
  const std::wstring sameFolder;
  RelativeName itself(folder.get(), sameFolder);
  Handle listing;
  IO_STATUS_BLOCK status;
  if (NtCreateFile(listing.receive(), FILE_LIST_DIRECTORY | SYNCHRONIZE, &itself.object, &status,
                   nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                   FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT,
                   nullptr, 0) < 0) {
    return std::nullopt;
  }
  UNICODE_STRING only = unicodeText(name);
  // Room for the longest name a file system allows, 255 characters.
  alignas(LONGLONG) unsigned char buffer[sizeof(FILE_FULL_DIR_INFO) + 256 * sizeof(wchar_t)];
  if (NtQueryDirectoryFile(listing.get(), nullptr, nullptr, nullptr, &status, buffer, sizeof buffer,
                           fileFullDirectoryInformation, TRUE, &only, TRUE) < 0) {
    return std::nullopt;
  }
  const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer);
  return entryInfo(info->FileAttributes, info->EaSize);
}

WindowsFileSystem::Handle WindowsFileSystem::open(const Path& path, Access access) {
  return Handle(CreateFileW(
      path.c_str(), accessMask(access), sharing(access), nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (access.followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
      nullptr));
}

WindowsFileSystem::Handle WindowsFileSystem::open(const Handle& folder, const Name& name,
                                                  Access access) {
  return openRelative(folder, name, access, FILE_OPEN, 0);
}

// With FILE_OPEN_REPARSE_POINT a link at the name is opened itself, and FILE_DIRECTORY_FILE then
// refuses a file (or a link to one).
WindowsFileSystem::Handle WindowsFileSystem::createFolder(const Handle& folder, const Name& name,
                                                          Access access) {
  access.followLink = false;
  return openRelative(folder, name, access, FILE_OPEN_IF, FILE_DIRECTORY_FILE);
}

bool WindowsFileSystem::rename(const Handle& entry, const Handle& folder, const Name& name) {
  const DWORD nameBytes = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::vector<LONGLONG> buffer((sizeof(FILE_RENAME_INFO) + nameBytes) / sizeof(LONGLONG) + 1);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = folder.get();
  rename->FileNameLength = nameBytes;
  name.copy(rename->FileName, name.size());
  IO_STATUS_BLOCK status;
  return NtSetInformationFile(entry.get(), &status, rename,
                              static_cast<ULONG>(buffer.size() * sizeof(LONGLONG)),
                              fileRenameInformation) >= 0;
}

// NtCreateFile, since CreateFileW cannot open a name relative to a folder's handle; its options
// are those of the flags above, with the synchronous I/O that CreateFileW gives by default.
WindowsFileSystem::Handle WindowsFileSystem::openRelative(const Handle& folder, const Name& name,
                                                          Access access, ULONG disposition,
                                                          ULONG options, LONG* result) {
  RelativeName entry(folder.get(), name);
  Handle opened;
  IO_STATUS_BLOCK status;
  const NTSTATUS created = NtCreateFile(
      opened.receive(), accessMask(access), &entry.object, &status, nullptr, 0, sharing(access),
      disposition,
      options | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT |
          (access.followLink ? 0 : FILE_OPEN_REPARSE_POINT),
      nullptr, 0);
  if (result) *result = created;
  return opened;
}

std::optional<EntryInfo> WindowsFileSystem::inspect(const Handle& entry) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return std::nullopt;
  }
  return entryInfo(tag.FileAttributes, tag.ReparseTag);
}

// FileFullDirectoryInfo: names and attributes, without the short names that the other classes
// make the file system look up.
std::vector<ListedEntry<WindowsFileSystem::Name>> WindowsFileSystem::list(const Handle& folder) {
  std::vector<ListedEntry<Name>> entries;
  listing_.resize(64 * 1024 / sizeof(LONGLONG));
  const DWORD size = static_cast<DWORD>(listing_.size() * sizeof(LONGLONG));
  while (GetFileInformationByHandleEx(folder.get(), FileFullDirectoryInfo, listing_.data(), size)) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(listing_.data());
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes);
      const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (!isDotOrDotDot(name)) {
        entries.push_back({Name(name), entryInfo(info->FileAttributes, info->EaSize)});
      }
      if (info->NextEntryOffset == 0) break;
      bytes += info->NextEntryOffset;
    }
  }
  return entries;
}

// First where Windows offers them: POSIX semantics take the name away at once, even while another
// process still has the entry open, so that its folder can go right after it; ignoring the
// read-only attribute leaves it as it is on every hard link to the same file. Older Windows, some
// file systems and Wine 8 lack one or both; the plain disposition then deletes the entry when the
// last handle is closed, and a read-only one not at all.
Removal WindowsFileSystem::remove(const Handle& entry) {
  for (DWORD flags : {dispositionDelete | dispositionPosixSemantics | dispositionIgnoreReadOnly,
                      dispositionDelete | dispositionIgnoreReadOnly}) {
    if (SetFileInformationByHandle(entry.get(), fileDispositionInfoEx, &flags, sizeof flags)) {
      return {true, true};
    }
    if (!unsupported(GetLastError())) return {false, true};
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  return {SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition,
                                     sizeof disposition) != 0,
          false};
}

bool WindowsFileSystem::setReadOnly(const Handle& entry, bool readOnly) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &basic, sizeof basic)) return false;
  const DWORD attributes = readOnly ? basic.FileAttributes | FILE_ATTRIBUTE_READONLY
                                    : basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  // Zero times are left as they are; zero attributes would be too, hence NORMAL.
  basic = FILE_BASIC_INFO{};
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(entry.get(), FileBasicInfo, &basic, sizeof basic) != 0;
}

bool isFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool createFolderWithParents(const std::wstring& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  if (error != ERROR_PATH_NOT_FOUND) return false;
  const std::size_t cut = path.find_last_of(L'\\');
  if (cut == std::wstring::npos || cut == 0) return false;
  return createFolderWithParents(path.substr(0, cut)) && CreateDirectoryW(path.c_str(), nullptr);
}

}  // namespace larkon
