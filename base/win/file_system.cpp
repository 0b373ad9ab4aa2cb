#include "base/win/file_system.h"

#include <windows.h>

#include "base/wide.h"
#include "base/win/unique_handle.h"
#include "base/windows_path.h"

namespace larkon {

namespace {

EntryInfo entryInfo(DWORD attributes) {
  return {(attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
          (attributes & FILE_ATTRIBUTE_READONLY) != 0};
}

bool isDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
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

std::optional<EntryInfo> WindowsFileSystem::inspect(const Path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return entryInfo(attributes);
}

std::vector<Entry<WindowsFileSystem::Path>> WindowsFileSystem::listEntries(const Path& folder) {
  std::vector<Entry<Path>> entries;
  WIN32_FIND_DATAW data;
  const UniqueFindHandle search(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                                 FindExSearchNameMatch, nullptr,
                                                 FIND_FIRST_EX_LARGE_FETCH));
  if (!search.valid()) return entries;
  do {
    if (isDotOrDotDot(data.cFileName)) continue;
    entries.push_back({folder + L"\\" + data.cFileName, entryInfo(data.dwFileAttributes)});
  } while (FindNextFileW(search.get(), &data));
  return entries;
}

bool WindowsFileSystem::deleteFile(const Path& path) { return DeleteFileW(path.c_str()) != 0; }

bool WindowsFileSystem::removeFolder(const Path& path) {
  return RemoveDirectoryW(path.c_str()) != 0;
}

bool WindowsFileSystem::clearReadOnly(const Path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD cleared = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  return SetFileAttributesW(path.c_str(), cleared ? cleared : FILE_ATTRIBUTE_NORMAL) != 0;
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
