#include "standin/clipboard.h"

#include <cwchar>

namespace standin {

namespace {

// Another program may hold the clipboard open for a moment.
bool openClipboard(HWND window) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (OpenClipboard(window)) return true;
    Sleep(10);
  }
  return false;
}

}  // namespace

std::wstring clipboardText(HWND window) {
  if (!openClipboard(window)) return {};
  std::wstring text;
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* locked = static_cast<const wchar_t*>(GlobalLock(data))) {
      text.assign(locked, wcsnlen(locked, GlobalSize(data) / sizeof(wchar_t)));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

bool putClipboardText(HWND owner, std::wstring_view text) {
  const HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (!data) return false;
  auto* locked = static_cast<wchar_t*>(GlobalLock(data));
  std::wmemcpy(locked, text.data(), text.size());
  locked[text.size()] = L'\0';
  GlobalUnlock(data);
  bool put = false;
  if (openClipboard(owner)) {
    put = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, data);
    CloseClipboard();
  }
  if (!put) GlobalFree(data);  // once SetClipboardData has taken it, the clipboard owns the memory
  return put;
}

}  // namespace standin
