#pragma once
// Finding a program on PATH the way Windows users expect, without ever starting a copy that
// merely lies in the current directory.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkon {

struct ProgramProbe {
  std::function<bool(const std::string& path)> isFile;  // relative paths: from the current directory
  std::function<bool(const std::string& first, const std::string& second)> sameFile;
};

// The folders PATH lists, in order: split at ';' outside double quotes, quotes removed.
std::vector<std::string> pathFolders(std::string_view path);

// The usable extensions PATHEXT lists, lower-case and with a leading '.'. An entry that ends in a
// dot or a blank, or holds '\', '/' or ':', is not usable. ".com", ".exe", ".bat", ".cmd" when none is left
// (PATHEXT empty, only separators such as ";", or only unusable entries). Never empty.
//
//   pathExtensions(".EXE;.;bat;.x\\y")   // {".exe", ".bat"}
std::vector<std::string> pathExtensions(std::string_view pathExt);

// Searches the PATH folders in order for name with each extension (never the bare name); only a
// file counts. The search fails (nullopt) when the only matches come through relative PATH
// entries, when there is no match, or when the current directory holds a match that is not the
// very file found on PATH.
std::optional<std::string> findProgram(std::string_view name, std::string_view path,
                                       std::string_view pathExt, const ProgramProbe& probe);

// A command line that the usual Windows argument parsing splits back into these arguments: an
// argument is quoted only when it is empty or holds a blank, a tab or a double quote.
std::string commandLine(std::initializer_list<std::string_view> arguments);

}  // namespace larkon
