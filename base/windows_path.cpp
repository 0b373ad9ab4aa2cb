/*
 * Works on the split between a leading volume name and the rest of the path. volumeNameLength
 * finds that split for cleaning and for the absolute and relative tests, cleanPath rebuilds the
 * rest element by element, and joinPath passes its concatenation through cleanPath.
 * extendedLengthPath looks at prefixes alone, so it relies on receiving a path that is already
 * clean and absolute.
 */
#include "base/windows_path.h"

namespace larkon {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Index just past the path component that starts at `from` (the next separator, or the end).
std::size_t componentEnd(std::string_view path, std::size_t from) {
  while (from < path.size() && !isSeparator(path[from])) ++from;
  return from;
}

// Length of the leading volume name: "C:", "\\server\share", or a device path's
// "\\?\name" / "\\.\name" ("\\?\UNC\server\share" for a device UNC path).
std::size_t volumeNameLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) return 2;
  if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1]) || isSeparator(path[2])) {
    return 0;
  }
  // "\\?\C:\x" has a volume of 6 characters, "\\?\C:". In "\\?\UNC\server\share\x" the name ends
  // at 7 and the server at 14, so the volume runs to 20, just past the share.
  const bool device = (path[2] == '?' || path[2] == '.') && (path.size() == 3 || isSeparator(path[3]));
  if (device) {
    if (path.size() <= 4) return path.size();
    const std::size_t nameEnd = componentEnd(path, 4);
    const std::string_view name = path.substr(4, nameEnd - 4);
    const bool deviceUnc = name.size() == 3 && (name[0] == 'U' || name[0] == 'u') &&
                           (name[1] == 'N' || name[1] == 'n') && (name[2] == 'C' || name[2] == 'c');
    if (!deviceUnc || nameEnd >= path.size()) return nameEnd;
    const std::size_t serverEnd = componentEnd(path, nameEnd + 1);
    return serverEnd >= path.size() ? serverEnd : componentEnd(path, serverEnd + 1);
  }
  const std::size_t serverEnd = componentEnd(path, 2);
  return serverEnd >= path.size() ? serverEnd : componentEnd(path, serverEnd + 1);
}

bool isUncVolume(std::string_view volume) { return volume.size() > 2 && volume[1] != ':'; }

}  // namespace

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    // No backslash after a bare drive: "C:" and "x" join to "C:x", still relative to drive C's
    // current directory, where "C:\x" would start at the root.
    const bool needsSeparator = !joined.empty() && !isSeparator(joined.back()) &&
                                !(joined.size() == 2 && joined[1] == ':' && isLetter(joined[0]));
    if (needsSeparator) joined += '\\';
    joined += part;
  }
  return cleanPath(joined);
}

std::string cleanPath(std::string_view path) {
  const std::size_t volumeLength = volumeNameLength(path);
  std::string out;
  for (std::size_t i = 0; i < volumeLength; ++i) out += isSeparator(path[i]) ? '\\' : path[i];
  const std::string_view rest = path.substr(volumeLength);
  // A bare "C:" means a current directory and becomes "C:."; a UNC or device volume stands alone.
  if (rest.empty()) return isUncVolume(out) ? out : out + ".";

  const bool rooted = isSeparator(rest[0]);
  const std::size_t base = out.size();  // elements are written after the volume
  if (rooted) out += '\\';
  // Elements before `floor` are leading ".." of a relative path (or the root) and stay.
  std::size_t floor = out.size();
  // For "..\a\..\..\b" the first ".." sets floor to 2, "a" is added and removed again, the next
  // ".." makes "..\.." with floor 5, and the result is "..\..\b".
  for (std::size_t from = 0; from < rest.size();) {
    if (isSeparator(rest[from])) {
      ++from;
      continue;
    }
    const std::size_t end = componentEnd(rest, from);
    const std::string_view element = rest.substr(from, end - from);
    from = end;
    if (element == ".") continue;
    if (element == "..") {
      if (out.size() > floor) {
        std::size_t cut = out.size();
        while (cut > floor && out[cut - 1] != '\\') --cut;
        // The separator before the removed element goes too, but a root's own backslash lies below
        // floor and survives: "\a\.." gives "\". A further ".." at the root is dropped.
        out.resize(cut > floor ? cut - 1 : floor);
      } else if (!rooted) {
        if (out.size() > base) out += '\\';
        out += "..";
        floor = out.size();
      }
      continue;
    }
    if (out.size() > base && out.back() != '\\') out += '\\';
    out += element;
  }
  // Everything cancelled out, as in "a\..". A rooted path cannot get here, since its backslash is
  // already in the output.
  if (out.size() == base) out += '.';
  // Read again, a relative path that starts like "C:x" would name drive C.
  if (base == 0 && !rooted && out.size() >= 2 && out[1] == ':' && isLetter(out[0])) {
    out.insert(0, ".\\");
  }
  return out;
}

bool isAbsolutePath(std::string_view path) {
  const std::size_t volumeLength = volumeNameLength(path);
  if (volumeLength == 0) return false;
  // A UNC or device volume counts as absolute even with nothing after it, whereas a drive needs a
  // separator: "C:" and "C:x" are not absolute.
  if (isUncVolume(path.substr(0, volumeLength))) return true;
  return path.size() > volumeLength && isSeparator(path[volumeLength]);
}

bool isPlainRelativePath(std::string_view path) {
  return volumeNameLength(path) == 0 && (path.empty() || !isSeparator(path[0]));
}

std::string extendedLengthPath(std::string_view absolutePath) {
  const bool deviceForm = absolutePath.size() >= 4 && absolutePath[0] == '\\' &&
                          absolutePath[1] == '\\' &&
                          (absolutePath[2] == '?' || absolutePath[2] == '.') && absolutePath[3] == '\\';
  if (deviceForm) return std::string(absolutePath);
  if (absolutePath.size() >= 2 && absolutePath[0] == '\\' && absolutePath[1] == '\\') {
    // The two leading backslashes are replaced by the prefix, so "\\server\share" becomes
    // "\\?\UNC\server\share".
    return "\\\\?\\UNC\\" + std::string(absolutePath.substr(2));
  }
  return "\\\\?\\" + std::string(absolutePath);
}

}  // namespace larkon
