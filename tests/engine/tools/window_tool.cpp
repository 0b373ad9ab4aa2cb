// Acts on the program's window from outside, for the engine tier (under Wine, in the program's
// desktop). Finds the visible top-level window titled "Larkon Helper" (waiting up to 30 s), then:
//   window_tool origin              prints "<x> <y> <width> <height>": its client area on the screen
//   window_tool capture <file.bmp>  writes what the screen shows of its client area, a 24-bit BMP
//   window_tool resize <w> <h>      gives its client area that size, as a drag of its border does
//   window_tool close               posts WM_CLOSE to it, as its close button does
// and the program's message boxes (captioned "Larkon Helper"):
//   window_tool box [yes|no|ok]     waits up to 30 s for one, prints its text (UTF-8) and presses
//                                   the button, as a person's click does
//   window_tool boxes               prints how many are open now
// Exit status 0, or 1 with a line on standard error.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/wide.h"

namespace {

constexpr int messageBoxTextId = 0xFFFF;

// The visible top-level windows titled "Larkon Helper": its message boxes (class #32770), or the
// others (the program's window).
std::vector<HWND> larkonWindows(bool boxes) {
  struct Search {
    bool boxes;
    std::vector<HWND> found;
  } search{boxes, {}};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto& wanted = *reinterpret_cast<Search*>(parameter);
        wchar_t title[64] = {};
        wchar_t className[64] = {};
        GetWindowTextW(window, title, 64);
        GetClassNameW(window, className, 64);
        if (IsWindowVisible(window) && std::wstring(title) == L"Larkon Helper" &&
            (std::wstring(className) == L"#32770") == wanted.boxes) {
          wanted.found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The first of those within 30 s (1,500 looks, 20 ms apart), or null.
HWND waitForLarkonWindow(bool box) {
  for (int tries = 0; tries < 1500; ++tries) {
    const std::vector<HWND> found = larkonWindows(box);
    if (!found.empty()) return found.front();
    Sleep(20);
  }
  return nullptr;
}

int answerBox(const std::wstring& button) {
  const HWND box = waitForLarkonWindow(true);
  if (!box) {
    std::fputs("window_tool: no box captioned \"Larkon Helper\" within 30 s\n", stderr);
    return 1;
  }
  wchar_t text[512] = {};
  GetDlgItemTextW(box, messageBoxTextId, text, 512);
  std::fputs((larkon::narrow(text) + "\n").c_str(), stdout);
  const int id = button == L"yes" ? IDYES : button == L"no" ? IDNO : button == L"ok" ? IDOK : 0;
  if (id == 0) return 0;
  const HWND control = GetDlgItem(box, id);
  if (!control) {
    std::fputs("window_tool: the box has no such button\n", stderr);
    return 1;
  }
  SendMessageW(control, BM_CLICK, 0, 0);
  return 0;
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
  if (command == L"box") return answerBox(argc > 2 ? argv[2] : L"");
  if (command == L"boxes") {
    std::printf("%zu\n", larkonWindows(true).size());
    return 0;
  }
  if (command != L"origin" && command != L"close" && !(command == L"capture" && argc > 2) &&
      !(command == L"resize" && argc > 3)) {
    std::fputs("usage: window_tool origin | capture <file.bmp> | resize <width> <height> | close | "
               "box [yes|no|ok] | boxes\n", stderr);
    return 1;
  }
  const HWND window = waitForLarkonWindow(false);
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
