#pragma once
#include <cstdint>
#include <string_view>

namespace larkon {

// A message box with no owner window; returns the id of the button chosen, or what MessageBoxW
// returns when no box could be shown.
std::intptr_t messageBox(std::string_view caption, std::string_view text, std::uintptr_t flags);

}  // namespace larkon
