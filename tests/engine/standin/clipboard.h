#pragma once
// The Windows clipboard's text (Wine keeps it in step with the X display's clipboard), for the
// engine's clipboard, which is the engine's own: the stand-in hands the text over where the page
// pastes, and takes the page's copies back.
//
//   std::wstring text = clipboardText(window);   // empty when it holds no text
//   putClipboardText(window, L"copied");          // the window owns the clipboard then
#include <windows.h>

#include <string>
#include <string_view>

namespace standin {

std::wstring clipboardText(HWND window);
bool putClipboardText(HWND owner, std::wstring_view text);

}  // namespace standin
