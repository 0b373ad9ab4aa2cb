// The PE header of LarkonHelper.exe and the DLLs it imports, read from the file's bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_reader.h"
#include "image_files.h"

namespace image_test {
namespace {

// DLLs that ship with every Windows the program supports. A DLL of the compiler's runtime
// (libstdc++, libgcc, winpthread) or any other would have to travel with the executable.
std::string lowerCase(std::string text) {
  // Changes the by-value copy and leaves the caller's string alone. Only A to Z are folded,
  // independent of the locale: 'K' is 75, and 75 - 65 + 97 = 107 is 'k'. Other bytes pass through
  // unchanged.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

bool isWindowsSystemDll(const std::string& dll) {
  const std::string name = lowerCase(dll);
  // Entries must be in lower case, because they are compared with the folded name; one with a
  // capital letter would never match.
  static constexpr std::string_view systemDlls[] = {
      "advapi32.dll", "bcrypt.dll",   "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dwmapi.dll",
      "gdi32.dll",    "kernel32.dll", "msvcrt.dll",   "ntdll.dll",    "ole32.dll",   "oleaut32.dll",
      "rpcrt4.dll",   "shcore.dll",   "shell32.dll",  "shlwapi.dll",  "ucrtbase.dll", "user32.dll",
      "uxtheme.dll",  "version.dll",  "ws2_32.dll",
  };
  // Both ends are required: "api-ms-win-" alone lacks the ".dll" and is refused. Names outside
  // this family must equal a list entry in full, so "kernel32.dll.evil" does not pass for its
  // beginning.
  const bool apiSet = name.starts_with("api-ms-win-") && name.ends_with(".dll");
  return apiSet || std::find(std::begin(systemDlls), std::end(systemDlls), name) != std::end(systemDlls);
}

TEST(SystemDllList, AcceptsWindowsDllsInAnyCaseAndRejectsRuntimeAndOtherDlls) {
  for (const char* name : {"KERNEL32.dll", "user32.DLL", "api-ms-win-crt-runtime-l1-1-0.dll", "msvcrt.dll"}) {
    EXPECT_TRUE(isWindowsSystemDll(name)) << name;
  }
  for (const char* name : {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll", "WebView2Loader.dll",
                           "kernel32.dll.evil", "api-ms-win-"}) {
    EXPECT_FALSE(isWindowsSystemDll(name)) << name;
  }
}

class PeImage : public testing::Test {
 protected:
  // Both signatures are checked before any test body runs, so the tests can use peHeader_ and
  // optionalHeader_ as offsets into a real PE file.
  void SetUp() override {
    std::optional<Bytes> bytes = readFile(programPath());
    ASSERT_TRUE(bytes) << "cannot read " << narrow(programPath());
    bytes_ = std::move(*bytes);
    ByteReader reader(bytes_);
    ASSERT_EQ(reader.text(0, 2), "MZ");
    // The DOS header keeps the file offset of the PE signature at 0x3C.
    peHeader_ = reader.u32(0x3C);
    // The length 4 is needed: without it the string would end at the first NUL and hold only "PE".
    ASSERT_EQ(reader.text(peHeader_, 4), std::string("PE\0\0", 4));
    // The signature takes 4 bytes and the file header after it 20.
    optionalHeader_ = peHeader_ + 24;
  }

  // File offset of a relative virtual address, through the section table.
  std::optional<std::size_t> fileOffset(std::uint32_t rva) {
    ByteReader reader(bytes_);
    const std::size_t sections = reader.u16(peHeader_ + 6);
    // The section table follows the optional header, whose size varies and is stored in the file
    // header, 20 bytes after the signature's start.
    const std::size_t table = optionalHeader_ + reader.u16(peHeader_ + 20);
    for (std::size_t i = 0; i < sections; ++i) {
      const std::size_t at = table + i * 40;
      const std::uint32_t start = reader.u32(at + 12), rawSize = reader.u32(at + 16), raw = reader.u32(at + 20);
      // Testing rva >= start first keeps the unsigned subtraction from wrapping, and comparing the
      // difference avoids an overflow in start + rawSize. With start 0x3000, rawSize 0x400 and raw
      // 0x1A00, the address 0x3010 gives offset 0x1A10. An address past a section's raw data has
      // no bytes in the file and matches nothing here.
      if (rva >= start && rva - start < rawSize) return std::size_t{raw} + (rva - start);
    }
    return std::nullopt;
  }

  Bytes bytes_;
  std::size_t peHeader_ = 0;
  std::size_t optionalHeader_ = 0;
};

TEST_F(PeImage, IsA64BitX64WindowsGuiProgram) {
  ByteReader reader(bytes_);
  EXPECT_EQ(hex(reader.u16(peHeader_ + 4), 4), "0x8664") << "machine";
  EXPECT_EQ(hex(reader.u16(optionalHeader_), 3), "0x20B") << "optional header magic: PE32+";
  EXPECT_EQ(reader.u16(optionalHeader_ + 68), IMAGE_SUBSYSTEM_WINDOWS_GUI) << "subsystem";
  EXPECT_TRUE(reader.u16(peHeader_ + 22) & IMAGE_FILE_EXECUTABLE_IMAGE) << "characteristics";
  EXPECT_FALSE(reader.u16(peHeader_ + 22) & IMAGE_FILE_DLL) << "characteristics";
  // Asked after the fields have been read, so that one check covers the reads above.
  EXPECT_TRUE(reader.inRange());
}

TEST_F(PeImage, ImportsOnlyDllsThatShipWithWindows) {
  ByteReader reader(bytes_);
  // The offsets 108 and 112 used below hold for PE32+ only; in a 32-bit image the same fields lie
  // 16 bytes earlier.
  ASSERT_EQ(reader.u16(optionalHeader_), 0x20B);
  // The import directory is entry 1, so the table must have at least two entries.
  ASSERT_GE(reader.u32(optionalHeader_ + 108), 2u) << "no import directory entry";
  // The entries start at 112 and take 8 bytes each, so entry 1 is at 120 and begins with its
  // address.
  const std::uint32_t importRva = reader.u32(optionalHeader_ + 112 + 8);  // data directory 1
  const std::optional<std::size_t> importTable = fileOffset(importRva);
  ASSERT_TRUE(importTable) << "import directory outside every section";

  std::vector<std::string> dlls;
  // The loop ends on a zero name address or on a read outside the file; the inRange check after it
  // tells the two apart.
  for (std::size_t at = *importTable;; at += 20) {  // IMAGE_IMPORT_DESCRIPTOR, zero-terminated
    const std::uint32_t nameRva = reader.u32(at + 12);
    if (!reader.inRange() || nameRva == 0) break;
    // The descriptor holds the name as a relative virtual address too, so it needs its own mapping
    // to a file offset.
    const std::optional<std::size_t> name = fileOffset(nameRva);
    ASSERT_TRUE(name);
    dlls.push_back(reader.zeroTerminated(*name));
  }
  ASSERT_TRUE(reader.inRange());
  ASSERT_FALSE(dlls.empty());
  std::string list;
  for (const std::string& dll : dlls) list += dll + " ";
  for (const std::string& dll : dlls) EXPECT_TRUE(isWindowsSystemDll(dll)) << dll << " in: " << list;
  // A list of nothing but allowed names still fails if kernel32.dll is not among them.
  EXPECT_NE(std::find_if(dlls.begin(), dlls.end(), [](const std::string& dll) { return lowerCase(dll) == "kernel32.dll"; }),
            dlls.end())
      << list;
}

}  // namespace
}  // namespace image_test
