#pragma once
#include <string>

namespace larkon {

// The full path of the running executable, however long.
std::wstring executablePath();

// Its folder, without a trailing separator.
std::wstring executableFolder();

// Its file name, e.g. "LarkonHelper.exe".
std::wstring executableFileName();

}  // namespace larkon
