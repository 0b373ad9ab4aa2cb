#pragma once
#include <string>
#include <string_view>

namespace larkon {

// The process environment variable's value, names and values in UTF-8; unset and empty both give
// the empty text.
std::string environmentVariable(std::string_view name);

}  // namespace larkon
