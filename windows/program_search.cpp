/*
 * Splits PATH and PATHEXT into lists, tries folders in order with each extension, and builds
 * quoted command lines. It is string work throughout: the disk is reached only through the
 * caller's ProgramProbe, so the result depends on the arguments and the probe's answers.
 */
#include "windows/program_search.h"

#include "base/ascii_case.h"
#include "base/windows_path.h"

namespace larkon {

namespace {

// Extension order decides: with {".com", ".exe"} and both files present, the .com wins.
std::optional<std::string> findExecutable(const std::string& base,
                                          const std::vector<std::string>& extensions,
                                          const ProgramProbe& probe) {
  for (const std::string& extension : extensions) {
    std::string candidate = base + extension;
    if (probe.isFile(candidate)) return candidate;
  }
  return std::nullopt;
}

void appendQuoted(std::string& out, std::string_view argument) {
  out += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // Backslashes are literal unless they precede a quote.
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out += c;
  }
  out.append(backslashes, '\\');  // before the closing quote
  out += '"';
}

}  // namespace

// Empty entries are kept: "a;;b" gives "a", "" and "b", and findProgram skips the blank one. An
// unclosed quote takes in the rest of the path.
std::vector<std::string> pathFolders(std::string_view path) {
  std::vector<std::string> folders;
  if (path.empty()) return folders;
  std::string current;
  bool quoted = false;
  for (char c : path) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      folders.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  folders.push_back(std::move(current));
  return folders;
}

std::vector<std::string> pathExtensions(std::string_view pathExt) {
  std::vector<std::string> extensions;
  std::string current;
  const auto finish = [&] {
    // Windows drops trailing dots and blanks from a name, so "rundll32." or "rundll32. " would be
    // the bare name; a separator or a colon would reach another folder, a drive or a stream.
    const bool usable = !current.empty() && current.back() != '.' && current.back() != ' ' &&
                        current.find_first_of("\\/:") == std::string::npos;
    if (usable) {
      if (current.front() != '.') current.insert(current.begin(), '.');
      extensions.push_back(std::move(current));
    }
    current.clear();
  };
  for (char c : pathExt) {
    if (c == ';') {
      finish();
    } else {
      current += lowerAscii(c);
    }
  }
  // The last entry has no ';' after it, so it is finished here.
  finish();
  // Never empty, so that a bare name (a file without extension) is never tried.
  if (extensions.empty()) return {".com", ".exe", ".bat", ".cmd"};
  return extensions;
}

std::optional<std::string> findProgram(std::string_view name, std::string_view path,
                                       std::string_view pathExt, const ProgramProbe& probe) {
  const std::vector<std::string> extensions = pathExtensions(pathExt);
  // Without a folder in front, the probe looks in the current directory.
  const std::optional<std::string> inCurrentDirectory =
      findExecutable(std::string(name), extensions, probe);
  for (const std::string& folder : pathFolders(path)) {
    if (folder.empty()) continue;
    const std::optional<std::string> match =
        findExecutable(joinPath({folder, name}), extensions, probe);
    // A relative match is passed over and the search goes on; the first absolute match settles the
    // result.
    if (!match || !isAbsolutePath(*match)) continue;
    // Extensions may differ here: rundll32.bat in the current directory and rundll32.exe on PATH
    // are different files, so the search ends with nullopt instead of trying the next folder.
    if (inCurrentDirectory && !probe.sameFile(*inCurrentDirectory, *match)) return std::nullopt;
    return match;
  }
  return std::nullopt;
}

std::string commandLine(std::initializer_list<std::string_view> arguments) {
  std::string line;
  for (std::string_view argument : arguments) {
    if (!line.empty()) line += ' ';
    // Backslashes alone need no quoting, because they are literal unless a quote follows.
    if (argument.empty() || argument.find_first_of(" \t\"") != std::string_view::npos) {
      appendQuoted(line, argument);
    } else {
      line += argument;
    }
  }
  return line;
}

}  // namespace larkon
