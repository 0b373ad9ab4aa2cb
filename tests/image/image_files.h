// Access to LarkonHelper.exe and to the source files the build copies next to the tests.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/wide.h"
#include "base/win/unique_handle.h"

namespace image_test {

using Bytes = std::vector<unsigned char>;
using ByteView = std::span<const unsigned char>;

using larkon::narrow;
using larkon::UniqueHandle;
using larkon::UniqueModule;

// LarkonHelper.exe in this test program's folder.
std::wstring programPath();

// A file copied from resources/ into image_test_data beside this program (see image_tests.cmake).
std::wstring expectedFilePath(std::wstring_view name);

std::optional<Bytes> readFile(const std::wstring& path);

// The executable as a resource container only: its code is never mapped to run.
UniqueModule loadProgramAsData();

// The bytes of a resource in any language; empty when it is missing.
ByteView resourceBytes(HMODULE module, LPCWSTR type, WORD id);

// One resource of the executable, for a test fixture: call from SetUp inside
// ASSERT_NO_FATAL_FAILURE; it fails the test when the program or the resource is missing.
struct ProgramResource {
  UniqueModule module;
  ByteView bytes;
};
void loadProgramResource(WORD type, WORD id, ProgramResource& resource);

// "0x" and `digits` upper-case hex digits.
std::string hex(std::uint32_t value, int digits);

}  // namespace image_test
