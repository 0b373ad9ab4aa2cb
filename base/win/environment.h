#pragma once
#include <string>

namespace larkon {

// The variable's value; unset and empty both give the empty text.
std::string environmentVariable(const wchar_t* name);

}  // namespace larkon
