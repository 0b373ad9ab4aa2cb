/*
 * Path handling is checked purely on strings: joining and cleaning give backslashes, single
 * separators and resolved dot elements, while two predicates sort paths by how they start. The
 * distinction running through the cases is between a full root, a bare drive, a root without a
 * drive and a plain relative path.
 */
#include "base/windows_path.h"

#include <gtest/gtest.h>

namespace larkon {
namespace {

struct JoinCase {
  const char* name;
  const char* base;
  const char* expected;
};

// The profile folder is joinPath({APPDATA, "LarkonHelper"}).
TEST(JoinPath, ProfileFolderFromAppData) {
  // In the dot case the single dots vanish and dot-dot takes Op away, leaving C:\Users\Shop before
  // the last element is added. A bare D: gets no separator, because D:\LarkonHelper would mean the
  // drive's root instead of its current folder.
  const JoinCase cases[] = {
      {"unset or empty gives a relative path", "", "LarkonHelper"},
      {"usual roaming folder", "C:\\Users\\Op\\AppData\\Roaming", "C:\\Users\\Op\\AppData\\Roaming\\LarkonHelper"},
      {"trailing backslash", "C:\\Users\\Op\\AppData\\Roaming\\", "C:\\Users\\Op\\AppData\\Roaming\\LarkonHelper"},
      {"forward slashes", "C:/Users/Op/AppData/Roaming/", "C:\\Users\\Op\\AppData\\Roaming\\LarkonHelper"},
      {"runs of separators", "C:\\\\Users//\\Op", "C:\\Users\\Op\\LarkonHelper"},
      {"dot and dot-dot elements", "C:\\Users\\.\\Op\\..\\Shop\\.", "C:\\Users\\Shop\\LarkonHelper"},
      {"dot-dot above the root stays at the root", "C:\\..\\..", "C:\\LarkonHelper"},
      {"drive root", "C:\\", "C:\\LarkonHelper"},
      {"bare drive: drive-relative, no separator added", "D:", "D:LarkonHelper"},
      {"relative folder", "profiles\\a\\..", "profiles\\LarkonHelper"},
      {"leading dot-dot of a relative path is kept", "..\\..\\x\\..", "..\\..\\LarkonHelper"},
      {"UNC share", "\\\\server\\share\\users/op", "\\\\server\\share\\users\\op\\LarkonHelper"},
      {"UNC share root", "//server/share", "\\\\server\\share\\LarkonHelper"},
      {"extended-length form", "\\\\?\\C:\\Roaming\\", "\\\\?\\C:\\Roaming\\LarkonHelper"},
      {"Cyrillic", "C:\\Пользователи\\Оператор", "C:\\Пользователи\\Оператор\\LarkonHelper"},
      {"rooted without drive", "\\Roaming", "\\Roaming\\LarkonHelper"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joinPath({c.base, "LarkonHelper"}), c.expected);
  }
}

TEST(JoinPath, CacheFoldersUnderTheProfile) {
  EXPECT_EQ(joinPath({"C:\\R\\LarkonHelper", "EBWebView", "Default", "Code Cache"}),
            "C:\\R\\LarkonHelper\\EBWebView\\Default\\Code Cache");
  EXPECT_EQ(joinPath({"LarkonHelper", "EBWebView", "Default", "Cache"}),
            "LarkonHelper\\EBWebView\\Default\\Cache");
}

TEST(CleanPath, Cases) {
  // An empty result is written as a dot, and a bare drive gets one too. In the last case two
  // dot-dots cancel b and a; the third has nothing left to cancel and is kept, since a relative
  // path has no root to stop at.
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},         {".", "."},           {"a\\..", "."},         {"C:", "C:."},
      {"C:\\", "C:\\"},  {"C:/a/", "C:\\a"},   {"\\\\s\\sh", "\\\\s\\sh"}, {"a//b/./c/..", "a\\b"},
      {"/", "\\"},       {"..", ".."},         {"a\\b\\..\\..\\..", ".."},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(cleanPath(path), expected);
  }
}

TEST(IsAbsolutePath, Cases) {
  EXPECT_TRUE(isAbsolutePath("C:\\Windows"));
  EXPECT_TRUE(isAbsolutePath("c:/Windows"));
  EXPECT_TRUE(isAbsolutePath("\\\\server\\share\\x"));
  EXPECT_TRUE(isAbsolutePath("\\\\?\\C:\\x"));
  // A drive without a separator depends on that drive's current folder, and a root without a drive
  // on the current drive, so neither is absolute.
  EXPECT_FALSE(isAbsolutePath("C:Windows"));
  EXPECT_FALSE(isAbsolutePath("C:"));
  EXPECT_FALSE(isAbsolutePath("\\Windows"));
  EXPECT_FALSE(isAbsolutePath("bin"));
  EXPECT_FALSE(isAbsolutePath(".\\bin"));
  EXPECT_FALSE(isAbsolutePath(""));
}

// Not the opposite of isAbsolutePath: C:x and \x are refused by both.
TEST(IsPlainRelativePath, NeitherVolumeNorRoot) {
  EXPECT_TRUE(isPlainRelativePath("runtime"));
  EXPECT_TRUE(isPlainRelativePath("..\\Shared\\x"));
  // The leading dot element keeps C: from standing at the start, where it would be read as a
  // drive.
  EXPECT_TRUE(isPlainRelativePath(".\\C:x"));
  EXPECT_FALSE(isPlainRelativePath("C:x"));
  EXPECT_FALSE(isPlainRelativePath("D:"));
  EXPECT_FALSE(isPlainRelativePath("\\x"));
  EXPECT_FALSE(isPlainRelativePath("/x"));
  EXPECT_FALSE(isPlainRelativePath("C:\\x"));
  EXPECT_FALSE(isPlainRelativePath("\\\\server\\share"));
}

TEST(ExtendedLengthPath, Forms) {
  EXPECT_EQ(extendedLengthPath("C:\\a\\b"), "\\\\?\\C:\\a\\b");
  EXPECT_EQ(extendedLengthPath("\\\\server\\share\\a"), "\\\\?\\UNC\\server\\share\\a");
  EXPECT_EQ(extendedLengthPath("\\\\?\\C:\\a"), "\\\\?\\C:\\a");
}

}  // namespace
}  // namespace larkon
