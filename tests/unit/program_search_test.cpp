#include "windows/program_search.h"

#include <gtest/gtest.h>

#include <map>

namespace larkon {
namespace {

// Files by path; relative paths stand for the current directory. Two paths with the same
// identity are one file (the current directory may itself be listed in PATH).
struct FakeFiles {
  std::map<std::string, std::string> identity;

  ProgramProbe probe() const {
    return {[this](const std::string& p) { return identity.count(p) > 0; },
            [this](const std::string& a, const std::string& b) {
              return identity.at(a) == identity.at(b);
            }};
  }
};

struct SearchCase {
  const char* name;
  std::map<std::string, std::string> files;
  const char* path;
  const char* pathExt;
  std::optional<std::string> expected;
};

TEST(FindProgram, PathSearchAndTheCurrentDirectoryRule) {
  const std::string system = "C:\\Windows\\System32\\rundll32.exe";
  const SearchCase cases[] = {
      {"found on PATH", {{system, "real"}}, "C:\\Windows\\System32;C:\\Windows", "", system},
      {"PATH order wins", {{system, "real"}, {"C:\\Tools\\rundll32.exe", "tool"}},
       "C:\\Tools;C:\\Windows\\System32", "", "C:\\Tools\\rundll32.exe"},
      {"PATHEXT order within a folder", {{"C:\\B\\rundll32.bat", "b"}, {"C:\\B\\rundll32.exe", "e"}},
       "C:\\B", ".EXE;.BAT", "C:\\B\\rundll32.exe"},
      {"PATHEXT without dots and in upper case", {{"C:\\B\\rundll32.cmd", "c"}}, "C:\\B", "CMD",
       "C:\\B\\rundll32.cmd"},
      {"unset PATHEXT tries .com .exe .bat .cmd", {{"C:\\B\\rundll32.cmd", "c"}}, "C:\\B", "",
       "C:\\B\\rundll32.cmd"},
      {"an extension PATHEXT does not list is no match", {{"C:\\B\\rundll32.exe", "e"}}, "C:\\B",
       ".com", std::nullopt},
      {"PATHEXT listing no extension tries .com .exe .bat .cmd", {{"C:\\B\\rundll32.bat", "b"}},
       "C:\\B", ";", "C:\\B\\rundll32.bat"},
      {"PATHEXT of separators only tries them too", {{"C:\\B\\rundll32.exe", "e"}}, "C:\\B", ";;;",
       "C:\\B\\rundll32.exe"},
      {"the bare name never matches, PATHEXT listing nothing", {{"C:\\B\\rundll32", "bare"}}, "C:\\B",
       ";", std::nullopt},
      {"the bare name never matches, PATHEXT unset", {{"C:\\B\\rundll32", "bare"}}, "C:\\B", "",
       std::nullopt},
      {"a bare-name decoy in the current directory is no match either",
       {{system, "real"}, {"rundll32", "decoy"}}, "C:\\Windows\\System32", ";", system},
      {"nowhere on PATH", {}, "C:\\Windows\\System32", "", std::nullopt},
      {"empty PATH", {{system, "real"}}, "", "", std::nullopt},
      {"empty and quoted entries", {{"C:\\My Tools;x\\rundll32.exe", "q"}},
       ";;\"C:\\My Tools;x\";C:\\Windows", "", "C:\\My Tools;x\\rundll32.exe"},
      {"a decoy in the current directory stops the start",
       {{system, "real"}, {"rundll32.exe", "decoy"}}, "C:\\Windows\\System32", "", std::nullopt},
      {"a decoy of another extension in the current directory stops it too",
       {{system, "real"}, {"rundll32.bat", "decoy"}}, "C:\\Windows\\System32", "", std::nullopt},
      {"the current directory holding the very file found on PATH is fine",
       {{system, "real"}, {"rundll32.exe", "real"}}, "C:\\Windows\\System32", "", system},
      {"only the current directory", {{"rundll32.exe", "decoy"}}, "C:\\Windows", "", std::nullopt},
      {"a match through a relative entry is never used",
       {{"bin\\rundll32.exe", "relative"}}, "bin", "", std::nullopt},
      {"a relative entry is skipped for a later absolute one",
       {{"bin\\rundll32.exe", "relative"}, {system, "real"}}, "bin;C:\\Windows\\System32", "", system},
      {"a drive-relative entry is not absolute", {{"C:rundll32.exe", "drive-relative"}}, "C:", "",
       std::nullopt},
      // The current directory listed later on PATH: its copy is still a decoy, not a match.
      {"a decoy in the current directory that is also later on PATH",
       {{system, "real"}, {"rundll32.exe", "decoy"}, {"C:\\Users\\u\\rundll32.exe", "decoy"}},
       "C:\\Windows\\System32;C:\\Users\\u", "", std::nullopt},
      // Windows drops trailing dots and blanks: "rundll32." is the file without extension.
      {"a PATHEXT entry of a dot never tries the bare name", {{"C:\\B\\rundll32.", "bare"}},
       "C:\\B", ".", std::nullopt},
      {"a PATHEXT entry of a blank never tries the bare name", {{"C:\\B\\rundll32. ", "bare"}},
       "C:\\B", " ", std::nullopt},
      {"a PATHEXT of unusable entries falls back to the defaults",
       {{"C:\\B\\rundll32.", "bare"}, {"C:\\B\\rundll32.bat", "b"}}, "C:\\B", ".;..;exe.;.\\x;/x;:x",
       "C:\\B\\rundll32.bat"},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeFiles files{c.files};
    EXPECT_EQ(findProgram("rundll32", c.path, c.pathExt, files.probe()), c.expected);
  }
}

TEST(PathExtensions, Parsing) {
  const std::vector<std::string> defaults{".com", ".exe", ".bat", ".cmd"};
  const struct {
    const char* name;
    const char* pathExt;
    std::vector<std::string> expected;
  } rows[] = {
      {"empty", "", defaults},
      {"separators only", ";", defaults},
      {"upper case, missing dots, empty entries", ".COM;;exe;.Bat;", {".com", ".exe", ".bat"}},
      {"entries ending in a dot are skipped", ".;..;.exe.;e.;.cmd", {".cmd"}},
      {"entries ending in a blank are skipped", " ;. ;.exe ;.cmd", {".cmd"}},
      {"entries holding a separator or a colon are skipped",
       ".x\\y;.x/y;\\x;/x;.exe:s;C:;.bat", {".bat"}},
      {"only unusable entries: the defaults", ".;.\\;./;:", defaults},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(pathExtensions(row.pathExt), row.expected);
  }
}

TEST(CommandLine, QuotesOnlyWhereNeeded) {
  EXPECT_EQ(commandLine({"rundll32", "url.dll,FileProtocolHandler",
                         "https://go.microsoft.com/fwlink/p/?LinkId=2124703"}),
            "rundll32 url.dll,FileProtocolHandler https://go.microsoft.com/fwlink/p/?LinkId=2124703");
  EXPECT_EQ(commandLine({"a b", "", "tab\there"}), "\"a b\" \"\" \"tab\there\"");
  EXPECT_EQ(commandLine({"say \"hi\""}), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(commandLine({"C:\\dir with space\\"}), "\"C:\\dir with space\\\\\"");
  EXPECT_EQ(commandLine({"C:\\no\\quotes\\"}), "C:\\no\\quotes\\");
  EXPECT_EQ(commandLine({"a\\\\\"b"}), "\"a\\\\\\\\\\\"b\"");
}

}  // namespace
}  // namespace larkon
