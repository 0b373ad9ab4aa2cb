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

// A folder is opened to be listed and deleted, and held: without FILE_SHARE_DELETE nobody can
// rename, replace or delete it while its entries are being deleted. Anything else is opened only
// to be deleted, and shares everything, as DeleteFileW does.
constexpr DWORD folderAccess =
    FILE_LIST_DIRECTORY | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD folderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A folder that another process has open without FILE_SHARE_DELETE (its current directory, say)
// cannot be deleted now anyway: it is still emptied, and held all the same.
constexpr DWORD folderAccessWhenHeldElsewhere = folderAccess & ~DWORD{DELETE};
constexpr NTSTATUS sharingViolation = static_cast<NTSTATUS>(0xC0000043);  // STATUS_SHARING_VIOLATION
constexpr DWORD entryAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD entrySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isDotOrDotDot(std::wstring_view name) { return name == L"." || name == L".."; }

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

Found WindowsFileSystem::lookUp(const Path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Found::nothing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Found::folder : Found::file;
}

WindowsFileSystem::Handle WindowsFileSystem::open(const Path& path, bool asFolder) {
  const auto openWith = [&](DWORD access) {
    return Handle(CreateFileW(path.c_str(), access, asFolder ? folderSharing : entrySharing, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr));
  };
  Handle entry = openWith(asFolder ? folderAccess : entryAccess);
  if (!entry && asFolder && GetLastError() == ERROR_SHARING_VIOLATION) {
    entry = openWith(folderAccessWhenHeldElsewhere);
  }
  return entry;
}

// NtCreateFile, since CreateFileW cannot open a name relative to a folder's handle; its options
// are those of the flags above, with the synchronous I/O that CreateFileW gives by default.
WindowsFileSystem::Handle WindowsFileSystem::open(const Handle& folder, const Name& name,
                                                  bool asFolder) {
  UNICODE_STRING relative;
  relative.Buffer = const_cast<PWSTR>(name.c_str());
  relative.Length = relative.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &relative, OBJ_CASE_INSENSITIVE, folder.get(), nullptr);
  const auto openWith = [&](DWORD access, Handle& entry) {
    IO_STATUS_BLOCK status;
    return NtCreateFile(entry.receive(), access, &object, &status, nullptr, 0,
                        asFolder ? folderSharing : entrySharing, FILE_OPEN,
                        FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT,
                        nullptr, 0);
  };
  Handle entry;
  const NTSTATUS status = openWith(asFolder ? folderAccess : entryAccess, entry);
  if (!entry && asFolder && status == sharingViolation) {
    static_cast<void>(openWith(folderAccessWhenHeldElsewhere, entry));
  }
  return entry;
}

std::optional<EntryInfo> WindowsFileSystem::inspect(const Handle& entry) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return std::nullopt;
  }
  return EntryInfo{(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                   (tag.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0,
                   (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? tag.ReparseTag : 0};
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
        entries.push_back({Name(name), (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
      }
      if (info->NextEntryOffset == 0) break;
      bytes += info->NextEntryOffset;
    }
  }
  return entries;
}

bool WindowsFileSystem::remove(const Handle& entry) {
  // POSIX semantics take the name away at once, even while another process still has the entry
  // open, so that its folder can go right after it. Older Windows, some file systems and Wine 8
  // lack them; the plain disposition then deletes the entry when the last handle is closed.
  DWORD posix = dispositionDelete | dispositionPosixSemantics;
  if (SetFileInformationByHandle(entry.get(), fileDispositionInfoEx, &posix, sizeof posix)) {
    return true;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
      error != ERROR_INVALID_FUNCTION) {
    return false;
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

bool WindowsFileSystem::clearReadOnly(const Handle& entry) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &basic, sizeof basic)) return false;
  const DWORD cleared = basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  // Zero times are left as they are; zero attributes would be too, hence NORMAL.
  basic = FILE_BASIC_INFO{};
  basic.FileAttributes = cleared ? cleared : FILE_ATTRIBUTE_NORMAL;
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
