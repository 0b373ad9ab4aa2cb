#pragma once
#include <cstdint>
#include <string>

namespace larkon {

// The system's message for a Windows error code: English (United States) where the system has
// it, else the default language, without its trailing line break; "winapi error #N" when the
// system has no message for the code.
std::string systemErrorText(std::uint32_t code);

}  // namespace larkon
