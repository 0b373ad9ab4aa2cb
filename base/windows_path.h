#pragma once
// Windows path rules, lexically, on UTF-8 text: no file system access.
#include <initializer_list>
#include <string>
#include <string_view>

namespace larkon {

// Joins the non-empty parts with one backslash between them (none after a part that already ends
// in a separator or a drive colon), then cleans the result with cleanPath.
std::string joinPath(std::initializer_list<std::string_view> parts);

// Forward slashes become backslashes, runs of separators become one, "." and ".." elements are
// resolved and no trailing separator remains (a root such as "C:\" keeps its one). A volume
// ("C:", "\\server\share", "\\?\C:") is kept as it stands; an empty path gives "."; a relative
// path whose first element would read as a drive gets ".\" before it (".\C:x", not "C:x").
std::string cleanPath(std::string_view path);

// True for a path that names its volume and starts at its root: "C:\x", "\\server\share\x".
bool isAbsolutePath(std::string_view path);

// True for a relative path that names neither a volume nor a root ("runtime", "..\x"): one that
// can be taken from a folder of the caller's choosing. "C:x" and "\x" are not: they mean a current
// directory, of drive C or of the current drive.
bool isPlainRelativePath(std::string_view path);

// The extended-length form ("\\?\C:\x", "\\?\UNC\server\share\x") of a clean absolute path, which
// lifts the 260-character limit; a path already in a device form is returned unchanged.
std::string extendedLengthPath(std::string_view absolutePath);

}  // namespace larkon
