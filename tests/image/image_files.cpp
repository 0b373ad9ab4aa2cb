/*
 * Finds the program and its expected files beside the test executable and hands out their bytes.
 * Files are read whole into a vector, while resources are only viewed in place inside a module
 * loaded as data. A fixture therefore gets module and view together from loadProgramResource, and
 * the view must not outlive the module.
 */
#include "image_files.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "base/win/executable_path.h"

namespace image_test {

std::wstring programPath() { return larkon::executableFolder() + L"\\LarkonHelper.exe"; }

std::wstring expectedFilePath(std::wstring_view name) {
  return larkon::executableFolder() + L"\\image_test_data\\" + std::wstring(name);
}

std::optional<Bytes> readFile(const std::wstring& path) {
  const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
  const UniqueHandle file(opened);
  LARGE_INTEGER size{};
  // The size limit also keeps the cast to DWORD below lossless.
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 64 * 1024 * 1024) return std::nullopt;
  Bytes bytes(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  // A short read counts as failure, so a caller never gets a partly filled buffer.
  if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
      read != bytes.size()) {
    return std::nullopt;
  }
  return bytes;
}

UniqueModule loadProgramAsData() {
  return UniqueModule(LoadLibraryExW(programPath().c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

ByteView resourceBytes(HMODULE module, LPCWSTR type, WORD id) {
  // FindResourceW takes the name before the type, the reverse of this function's own order.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return {};
  return {static_cast<const unsigned char*>(data), SizeofResource(module, found)};
}

// Returns through a parameter because ASSERT macros need a void function.
void loadProgramResource(WORD type, WORD id, ProgramResource& resource) {
  resource.module = loadProgramAsData();
  ASSERT_TRUE(resource.module) << "cannot load " << narrow(programPath()) << ", error " << GetLastError();
  resource.bytes = resourceBytes(resource.module.get(), MAKEINTRESOURCEW(type), id);
  ASSERT_FALSE(resource.bytes.empty()) << "no resource of type " << type << " with id " << id;
}

std::string hex(std::uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, static_cast<unsigned>(value));
  return buffer;
}

}  // namespace image_test
