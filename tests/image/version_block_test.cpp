// The version block, read with Windows' version functions and node by node from the resource.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image_files.h"
#include "version_tree.h"

namespace image_test {
namespace {

struct VersionString {
  const wchar_t* key;
  const wchar_t* value;
};

// In this order. FileDescription: "Larkon Helper — панель магазина".
constexpr VersionString versionStrings[] = {
    {L"CompanyName", L"Larkon Helper"},
    {L"FileDescription",
     L"Larkon Helper \u2014 \u043F\u0430\u043D\u0435\u043B\u044C \u043C\u0430\u0433\u0430\u0437\u0438\u043D\u0430"},
    {L"FileVersion", L"1.0.0"},
    {L"OriginalFilename", L"LarkonHelper.exe"},
    {L"ProductName", L"Larkon Helper"},
    {L"ProductVersion", L"1.0.0"},
};

class VersionBlock : public testing::Test {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    // The size call comes first because the buffer must be that large. Zero means failure, and
    // GetLastError is then read for the message.
    const DWORD size = GetFileVersionInfoSizeW(programPath().c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version block, error " << GetLastError();
    info_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(programPath().c_str(), 0, size, info_.data()));
  }

  // The value at a VerQueryValueW path, or nullopt; the length is in bytes for binary values and
  // in characters for text.
  std::optional<std::pair<const void*, UINT>> query(const std::wstring& path) {
    void* value = nullptr;
    UINT length = 0;
    // On success value points into info_, not to a copy, so a result is valid only while info_
    // exists and keeps its size.
    if (!VerQueryValueW(info_.data(), path.c_str(), &value, &length)) return std::nullopt;
    return std::pair<const void*, UINT>{value, length};
  }

  Bytes info_;
};

TEST_F(VersionBlock, FixedPartStatesVersionOneForAnApplicationWithNoFlagsOrDate) {
  // The path of a single backslash names the root block, whose value is the VS_FIXEDFILEINFO
  // structure.
  const auto fixed = query(L"\\");
  ASSERT_TRUE(fixed);
  // The length is checked before the cast, so the fields below are not read from a shorter value.
  ASSERT_EQ(fixed->second, sizeof(VS_FIXEDFILEINFO));
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed->first);
  // Each version DWORD packs two 16-bit parts, the more significant one on top. 0x00010000 is
  // therefore 1.0, and with a low DWORD of 0 the full version is 1.0.0.0.
  const struct {
    const char* field;
    DWORD actual, expected;
  } rows[] = {
      {"signature", info->dwSignature, 0xFEEF04BD},      {"structure version", info->dwStrucVersion, 0x00010000},
      {"file version high", info->dwFileVersionMS, 0x00010000},
      {"file version low", info->dwFileVersionLS, 0},   {"product version high", info->dwProductVersionMS, 0x00010000},
      {"product version low", info->dwProductVersionLS, 0},
      {"flags mask", info->dwFileFlagsMask, 0x3F},      {"flags", info->dwFileFlags, 0},
      {"OS", info->dwFileOS, 0x00040004},                {"type", info->dwFileType, 1},
      {"subtype", info->dwFileSubtype, 0},               {"date high", info->dwFileDateMS, 0},
      {"date low", info->dwFileDateLS, 0},
  };
  // EXPECT rather than ASSERT, so that one run names every field that differs.
  for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.field;
}

TEST_F(VersionBlock, HasOneTranslationUsEnglishUtf16) {
  const auto translation = query(L"\\VarFileInfo\\Translation");
  ASSERT_TRUE(translation);
  // One pair is two 16-bit words, 4 bytes; a second translation would make it 8.
  ASSERT_EQ(translation->second, 4u) << "exactly one language and code page pair";
  const auto* pair = static_cast<const WORD*>(translation->first);
  EXPECT_EQ(pair[0], 0x0409);
  EXPECT_EQ(pair[1], 1200);
}

TEST_F(VersionBlock, WindowsFindsEachStringAndNoOther) {
  // The table's name is the translation pair in hexadecimal: language 0409, then code page 04b0,
  // which is 1200 in decimal.
  const std::wstring table = L"\\StringFileInfo\\040904b0\\";
  for (const VersionString& expected : versionStrings) {
    SCOPED_TRACE(narrow(expected.key));
    const auto value = query(table + expected.key);
    ASSERT_TRUE(value);
    // The text is read up to its terminating NUL, so the returned length is not needed.
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value->first)), expected.value);
  }
  // VerQueryValueW cannot list keys, so only these names are probed. A string under any other name
  // is caught by the tree test below, which compares the whole table.
  for (const wchar_t* absent : {L"LegalCopyright", L"InternalName", L"Comments", L"LegalTrademarks",
                                L"PrivateBuild", L"SpecialBuild"}) {
    EXPECT_FALSE(query(table + absent)) << narrow(absent);
  }
}

TEST_F(VersionBlock, ResourceTreeHoldsExactlyOneTableOfTheSixStringsInOrder) {
  // module must stay loaded while block is read. The nodes of root hold their own copies of keys
  // and values.
  const UniqueModule module = loadProgramAsData();
  ASSERT_TRUE(module);
  const ByteView block = resourceBytes(module.get(), MAKEINTRESOURCEW(16), 1);
  ASSERT_FALSE(block.empty()) << "no RT_VERSION 1";
  const std::optional<VersionNode> root = parseVersionTree(block);
  ASSERT_TRUE(root) << "malformed version block";

  EXPECT_EQ(root->key, L"VS_VERSION_INFO");
  EXPECT_EQ(root->value.size(), sizeof(VS_FIXEDFILEINFO));
  // Sorted because the two sections may stand in either order; the strings further down are
  // compared in file order.
  std::vector<std::wstring> sections = childKeys(*root);
  std::sort(sections.begin(), sections.end());
  ASSERT_EQ(sections, (std::vector<std::wstring>{L"StringFileInfo", L"VarFileInfo"}));

  // findChild cannot return nullptr here or for VarFileInfo below, because the assertion above has
  // just found both keys.
  const VersionNode& strings = *findChild(*root, L"StringFileInfo");
  // This also proves that there is exactly one table, which front() on the children relies on.
  ASSERT_EQ(childKeys(strings), std::vector<std::wstring>{L"040904b0"});
  std::vector<std::wstring> actual, expected;
  for (const VersionNode& string : strings.children.front().children) {
    // Key and value are joined into one text, so a single comparison covers names, values, order,
    // and missing or repeated strings.
    actual.push_back(string.key + L"=" + textValue(string));
    EXPECT_EQ(string.type, 1) << narrow(string.key) << " is not stored as text";
  }
  for (const VersionString& string : versionStrings) expected.push_back(std::wstring(string.key) + L"=" + string.value);
  EXPECT_EQ(actual, expected);

  const VersionNode& languages = *findChild(*root, L"VarFileInfo");
  ASSERT_EQ(childKeys(languages), std::vector<std::wstring>{L"Translation"});
  // The words are stored low byte first: 09 04 is 0x0409 and B0 04 is 0x04B0, or 1200.
  EXPECT_EQ(languages.children.front().value, (Bytes{0x09, 0x04, 0xB0, 0x04}));
}

}  // namespace
}  // namespace image_test
