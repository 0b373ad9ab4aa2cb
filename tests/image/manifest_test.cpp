// The manifest resource: the source file byte for byte, well-formed, with exactly the expected
// elements and attributes in document order.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image_files.h"
#include "manifest_reader.h"

namespace image_test {
namespace {

// Each malformed body is parsed behind the same valid declaration, so a rejection has to come from
// the body.
TEST(ManifestReader, RejectsTextThatIsNotWellFormed) {
  const std::string_view declaration = "<?xml version=\"1.0\"?>";
  struct Case {
    const char* name;
    std::string_view body;
  };
  const Case cases[] = {
      {"mismatched end tag", "<a><b></a></b>"},
      {"unclosed root", "<a><b/>"},
      {"unquoted attribute", "<a x=1/>"},
      {"duplicate attribute", "<a x='1' x='2'/>"},
      {"second root", "<a/><b/>"},
      {"unknown entity", "<a>&nbsp;</a>"},
      {"text after the root", "<a/>x"},
  };
  // The control case: the same declaration with a well-formed body must parse, otherwise the loop
  // below would also pass for a reader that rejects everything.
  ASSERT_TRUE(readManifest(std::string(declaration) + "<a x='1'><b>t</b></a>"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(readManifest(std::string(declaration) + std::string(c.body)));
  }
  // EF BB BF is the UTF-8 byte-order mark. What follows it is well-formed, so the mark is the one
  // reason to reject this text.
  EXPECT_FALSE(readManifest("\xEF\xBB\xBF" + std::string(declaration) + "<a/>")) << "byte-order mark";
}

class Manifest : public testing::Test {
 protected:
  // A fatal failure inside a helper only leaves that helper. ASSERT_NO_FATAL_FAILURE ends SetUp as
  // well, and GoogleTest then skips the test body, so no test works on an unfilled manifest_.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(loadProgramResource(24, 1, manifest_)); }  // RT_MANIFEST

  ProgramResource manifest_;
};

TEST_F(Manifest, IsTheSourceFileByteForByte) {
  const std::optional<Bytes> source = readFile(expectedFilePath(L"larkon.manifest"));
  ASSERT_TRUE(source) << "missing image_test_data\\larkon.manifest";
  // Copied into Bytes so that both sides have the same type. The comparison is exact: a changed
  // line ending or one extra byte at the end fails it.
  EXPECT_EQ(Bytes(manifest_.bytes.begin(), manifest_.bytes.end()), *source);
}

TEST_F(Manifest, HasExactlyTheExpectedElementsAndAttributesInDocumentOrder) {
  // The view copies nothing and carries its own length, so the resource needs no terminating NUL.
  // manifest_ belongs to the fixture and lives until the test is over.
  const std::string_view text(reinterpret_cast<const char*>(manifest_.bytes.data()), manifest_.bytes.size());
  const std::optional<std::vector<std::string>> events = readManifest(text);
  ASSERT_TRUE(events) << "not well-formed (or starts with a byte-order mark)";

  // Items are compared as whole strings, so the attributes' order and spelling count too. The last
  // two literals have no comma between them and join into one item, which makes 21 items.
  const std::vector<std::string> expected = {
      R"(?xml version="1.0" encoding="UTF-8" standalone="yes")",
      R"(assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0")",
      R"(assembly/assemblyIdentity type="win32" name="LarkonHelper" version="1.0.0.0" processorArchitecture="*")",
      R"(assembly/description)",
      R"(assembly/description text "Larkon Helper")",
      R"(assembly/compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1")",
      R"(assembly/compatibility/application)",
      R"(assembly/compatibility/application/supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")",
      R"(assembly/application xmlns="urn:schemas-microsoft-com:asm.v3")",
      R"(assembly/application/windowsSettings)",
      R"(assembly/application/windowsSettings/dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings")",
      R"(assembly/application/windowsSettings/dpiAware text "true")",
      R"(assembly/application/windowsSettings/dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings")",
      R"(assembly/application/windowsSettings/dpiAwareness text "permonitorv2,system")",
      R"(assembly/trustInfo xmlns="urn:schemas-microsoft-com:asm.v3")",
      R"(assembly/trustInfo/security)",
      R"(assembly/trustInfo/security/requestedPrivileges)",
      R"(assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel level="asInvoker" uiAccess="false")",
      R"(assembly/dependency)",
      R"(assembly/dependency/dependentAssembly)",
      R"(assembly/dependency/dependentAssembly/assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" )"
      R"(version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*")",
  };
  // Runs to the end of the longer list, so that a missing or a surplus item at the end is also
  // found. If 20 items were read, the round with i = 20 compares "(nothing)" with the 21st
  // expected one.
  for (std::size_t i = 0; i < std::max(events->size(), expected.size()); ++i) {
    const std::string actual = i < events->size() ? (*events)[i] : "(nothing)";
    const std::string wanted = i < expected.size() ? expected[i] : "(nothing)";
    // Stops at the first difference, because one missing item shifts all later ones and would
    // report each of them.
    ASSERT_EQ(actual, wanted) << "first difference, at item " << i + 1 << " in document order";
  }
}

}  // namespace
}  // namespace image_test
