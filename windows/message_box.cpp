/*
 * Shows a message box from narrow strings, widened for MessageBoxW, which takes text before
 * caption.
 */
#include "windows/message_box.h"

#include <windows.h>

#include "base/wide.h"

namespace larkon {

std::intptr_t messageBox(std::string_view caption, std::string_view text, std::uintptr_t flags) {
  return MessageBoxW(nullptr, wide(text).c_str(), wide(caption).c_str(), static_cast<UINT>(flags));
}

}  // namespace larkon
