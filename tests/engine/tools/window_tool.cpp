// Acts on the program's window from outside, for the engine tier (under Wine, in the program's
// desktop). Finds the visible top-level window titled "Larkon Helper" (waiting up to 30 s), then:
//   window_tool origin              prints "<x> <y> <width> <height>": its client area on the screen
//   window_tool capture <file.bmp>  writes what the screen shows of its client area, a 24-bit BMP
//   window_tool resize <w> <h>      gives its client area that size, as a drag of its border does
//   window_tool close               posts WM_CLOSE to it, as its close button does
// Exit status 0, or 1 with a line on standard error.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

HWND findProgramWindow() {
  for (int tries = 0; tries < 1500; ++tries) {
    HWND found = nullptr;
    EnumWindows(
        [](HWND window, LPARAM result) -> BOOL {
          wchar_t title[64] = {};
          GetWindowTextW(window, title, 64);
          if (!IsWindowVisible(window) || std::wstring(title) != L"Larkon Helper") return TRUE;
          wchar_t className[64] = {};
          GetClassNameW(window, className, 64);
          if (std::wstring(className) == L"#32770") return TRUE;  // the prompt, not the window
          *reinterpret_cast<HWND*>(result) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (found) return found;
    Sleep(20);
  }
  return nullptr;
}

RECT clientOnScreen(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

bool capture(HWND window, const wchar_t* path) {
  const RECT area = clientOnScreen(window);
  const LONG width = area.right - area.left;
  const LONG height = area.bottom - area.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ previous = SelectObject(memory, bitmap);
  const bool copied = BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY) != 0;
  GdiFlush();
  const DWORD rowBytes = static_cast<DWORD>((width * 3 + 3) & ~3);
  const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
  constexpr DWORD headerBytes = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  BITMAPFILEHEADER file{0x4D42, headerBytes + imageBytes, 0, 0, headerBytes};
  bool written = false;
  if (copied) {
    if (FILE* out = _wfopen(path, L"wb")) {
      written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                std::fwrite(bits, 1, imageBytes, out) == imageBytes;
      written = std::fclose(out) == 0 && written;
    }
  }
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return written;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command != L"origin" && command != L"close" && !(command == L"capture" && argc > 2) &&
      !(command == L"resize" && argc > 3)) {
    std::fputs("usage: window_tool origin | capture <file.bmp> | resize <width> <height> | close\n", stderr);
    return 1;
  }
  const HWND window = findProgramWindow();
  if (!window) {
    std::fputs("window_tool: no window titled \"Larkon Helper\" within 30 s\n", stderr);
    return 1;
  }
  if (command == L"origin") {
    const RECT area = clientOnScreen(window);
    std::printf("%ld %ld %ld %ld\n", area.left, area.top, area.right - area.left, area.bottom - area.top);
    return 0;
  }
  if (command == L"close") return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  if (command == L"resize") {
    RECT frame{0, 0, _wtoi(argv[2]), _wtoi(argv[3])};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    return SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
  }
  if (capture(window, argv[2])) return 0;
  std::fputs("window_tool: the capture could not be written\n", stderr);
  return 1;
}
