// Access to LarkonHelper.exe and to the source files the build copies next to the tests.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace image_test {

using Bytes = std::vector<unsigned char>;
using ByteView = std::span<const unsigned char>;

struct ModuleCloser {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using UniqueModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser>;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// LarkonHelper.exe in this test program's folder.
std::wstring programPath();

// A file copied from resources/ into image_test_data beside this program (see image_tests.cmake).
std::wstring expectedFilePath(std::wstring_view name);

std::optional<Bytes> readFile(const std::wstring& path);

// The executable as a resource container only: its code is never mapped to run.
UniqueModule loadProgramAsData();

// The bytes of a resource in any language; empty when it is missing.
ByteView resourceBytes(HMODULE module, LPCWSTR type, WORD id);

// For messages: ASCII as is, anything else as '?'.
std::string narrow(std::wstring_view text);

// "0x" and `digits` upper-case hex digits.
std::string hex(std::uint32_t value, int digits);

}  // namespace image_test
