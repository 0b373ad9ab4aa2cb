// Fuzzes the Windows path rules of the start-up sequence: cleanPath, joinPath and the profile
// folder's rule joinPath({APPDATA, "LarkonHelper"}). The input is split at its first NUL byte
// into a path (or APPDATA) and a second part to join. Beyond "no crash", a clean path keeps what
// windows_path.h promises: backslashes only, one separator between elements, no "." or ".."
// elements (leading ".." of a relative path aside), no trailing separator but a root's, the volume
// as it stands; cleaning it again changes nothing, nor does writing '/' for '\', and it stays
// absolute or relative.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/windows_path.h"

namespace {

void check(bool condition, const char* what, std::string_view path) {
  if (!condition) {
    std::fprintf(stderr, "path_fuzz: %s: '%.*s'\n", what, static_cast<int>(path.size()), path.data());
    std::abort();
  }
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::size_t componentEnd(std::string_view path, std::size_t from) {
  const std::size_t end = path.find('\\', from);
  return end == std::string_view::npos ? path.size() : end;
}

// The volume forms that windows_path.h names ("C:", "\\server\share", "\\?\C:", "\\.\name",
// "\\?\UNC\server\share"), read off a path with backslashes only.
std::size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') return 2;
  if (path.size() < 3 || !path.starts_with("\\\\") || path[2] == '\\') return 0;
  std::size_t end = 2;
  int components = 2;  // server and share
  if ((path[2] == '?' || path[2] == '.') && (path.size() == 3 || path[3] == '\\')) {
    if (path.size() == 3) return 3;
    end = componentEnd(path, 4);
    const std::string_view name = path.substr(4, end - 4);
    const bool unc = name.size() == 3 && (name[0] | 0x20) == 'u' && (name[1] | 0x20) == 'n' &&
                     (name[2] | 0x20) == 'c';
    components = unc ? 2 : 0;
  } else {
    end = componentEnd(path, 2);
    --components;
  }
  for (; components > 0 && end < path.size(); --components) end = componentEnd(path, end + 1);
  return end;
}

std::vector<std::string_view> elements(std::string_view rest) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0; from <= rest.size();) {
    const std::size_t end = componentEnd(rest, from);
    parts.push_back(rest.substr(from, end - from));
    from = end + 1;
  }
  return parts;
}

// What cleanPath promises of its result.
void checkClean(std::string_view clean) {
  check(!clean.empty(), "empty clean path", clean);
  check(clean.find('/') == std::string_view::npos, "forward slash in a clean path", clean);
  const std::size_t volume = volumeLength(clean);
  const std::string_view rest = clean.substr(volume);
  if (rest.empty() || rest == "." || rest == "\\") return;  // the volume, "." or a root
  const bool rooted = rest.front() == '\\';
  std::vector<std::string_view> parts = elements(rooted ? rest.substr(1) : rest);
  // Read again, a relative path whose first element looks like a drive would name that drive:
  // such an element has ".\" before it, and only such an element.
  const auto looksLikeDrive = [](std::string_view part) {
    return part.size() >= 2 && isLetter(part[0]) && part[1] == ':';
  };
  if (!rooted && volume == 0) {
    if (parts.front() == "." && parts.size() > 1) {
      check(looksLikeDrive(parts[1]), "\".\" element before an element that is no drive", clean);
      parts.erase(parts.begin());
    } else {
      check(!looksLikeDrive(parts.front()), "relative path that starts like a drive", clean);
    }
  }
  bool leading = !rooted;
  for (const std::string_view part : parts) {
    check(!part.empty(), "run of separators or trailing separator", clean);
    check(part != ".", "\".\" element", clean);
    if (part == "..") {
      check(leading, "\"..\" element after a name or under a root", clean);
    } else {
      leading = false;
    }
  }
}

std::string withForwardSlashes(std::string_view path) {
  std::string slashes(path);
  for (char& c : slashes) {
    if (c == '\\') c = '/';
  }
  return slashes;
}

void checkCleanPath(std::string_view path) {
  const std::string clean = larkon::cleanPath(path);
  checkClean(clean);
  // The volume is kept as it stands (with backslashes).
  std::string backslashes(path);
  for (char& c : backslashes) {
    if (c == '/') c = '\\';
  }
  const std::string_view volume = std::string_view(backslashes).substr(0, volumeLength(backslashes));
  check(std::string_view(clean).substr(0, volumeLength(clean)) == volume, "volume changed", path);
  check(larkon::cleanPath(clean) == clean, "cleaning again changes the path", path);
  check(larkon::cleanPath(withForwardSlashes(path)) == clean, "'/' and '\\' clean differently", path);
  check(larkon::isAbsolutePath(clean) == larkon::isAbsolutePath(path),
        "cleaning changes whether the path is absolute", path);
}

void checkProfileFolder(std::string_view appData) {
  const std::string profile = larkon::joinPath({appData, "LarkonHelper"});
  checkClean(profile);
  check(larkon::cleanPath(profile) == profile, "profile folder is not clean", appData);
  // Never a separator at the end: the folder's own name is the last element.
  constexpr std::string_view name = "LarkonHelper";
  check(profile.ends_with(name), "profile folder does not end in its name", appData);
  const std::string_view before = std::string_view(profile).substr(0, profile.size() - name.size());
  const bool afterDrive = before.size() == 2 && isLetter(before[0]) && before[1] == ':';
  check(before.empty() || before.back() == '\\' || afterDrive,
        "profile folder's name is not a whole element", appData);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view first = input.substr(0, split);
  const std::string_view second =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  checkCleanPath(first);
  checkProfileFolder(first);
  if (split != std::string_view::npos) {
    const std::string joined = larkon::joinPath({first, second});
    checkClean(joined);
    check(larkon::cleanPath(joined) == joined, "joined path is not clean", input);
  }
  return 0;
}
