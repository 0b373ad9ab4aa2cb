// The executable's whole resource table, as Windows enumerates it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image_files.h"

namespace image_test {
namespace {

std::string resourceIdText(LPCWSTR id) {
  // Windows passes either a number stored in the pointer or a pointer to a real string, and the
  // number must not be dereferenced. The quotes below keep a resource named "1" apart from number
  // 1.
  if (IS_INTRESOURCE(id)) return std::to_string(reinterpret_cast<ULONG_PTR>(id));
  return '"' + narrow(id) + '"';
}

struct ResourceListing {
  std::vector<std::string> entries;  // "type T name N language 0xLLLL"
};

// The innermost of three nested callbacks. listing carries the address of the test's
// ResourceListing unchanged through collectType and collectName to here.
BOOL CALLBACK collectLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR listing) {
  reinterpret_cast<ResourceListing*>(listing)->entries.push_back(
      "type " + resourceIdText(type) + " name " + resourceIdText(name) + " language " + hex(language, 4));
  // TRUE asks for the next item; FALSE would end the enumeration early and leave entries out.
  return TRUE;
}

BOOL CALLBACK collectName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR listing) {
  EnumResourceLanguagesW(module, type, name, collectLanguage, listing);
  return TRUE;
}

BOOL CALLBACK collectType(HMODULE module, LPWSTR type, LONG_PTR listing) {
  EnumResourceNamesW(module, type, collectName, listing);
  return TRUE;
}

TEST(ResourceTable, HoldsExactlyTheIconsTheIconGroupTheVersionBlockAndTheManifest) {
  const UniqueModule module = loadProgramAsData();
  ASSERT_TRUE(module) << "cannot load " << narrow(programPath()) << ", error " << GetLastError();
  ResourceListing listing;
  EnumResourceTypesW(module.get(), collectType, reinterpret_cast<LONG_PTR>(&listing));

  // A resource that exists in a second language gives an entry of its own, so an extra translation
  // fails the test as well.
  std::vector<std::string> expected = {
      "type 3 name 1 language 0x0000",  "type 3 name 2 language 0x0000",
      "type 3 name 3 language 0x0000",  "type 3 name 4 language 0x0000",
      "type 3 name 5 language 0x0000",  "type 14 name 1 language 0x0000",
      "type 16 name 1 language 0x0409", "type 24 name 1 language 0x0409",
  };
  // Both lists are sorted as text, where "type 14" comes before "type 3", so the enumeration order
  // does not matter. Duplicates still count.
  std::sort(listing.entries.begin(), listing.entries.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing.entries, expected);
}

}  // namespace
}  // namespace image_test
