// For scripts/screenshot: starts the program, waits for its main window or its prompt, copies
// that window's rectangle of the screen into a 24-bit BMP file, then closes the window (or answers
// the prompt "No") and waits for the program to end. Needs a real display driver (Xvfb with a
// Wine virtual desktop); the null driver has no screen to read.
//   window_capture window|prompt <output.bmp> <program> [arguments...]
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/child_process.h"

namespace {

// Passed through EnumWindows as its LPARAM: matchWindow compares processId and className and
// writes found, which stays null while no window fits.
struct Target {
  DWORD processId = 0;
  const wchar_t* className = nullptr;
  HWND found = nullptr;
};

constexpr wchar_t title[] = L"Larkon Helper";

// Returning TRUE goes on to the next window, FALSE ends the enumeration. A window counts only when
// it is visible and its process, class and whole title fit, so hidden helper windows of the same
// process are passed over.
BOOL CALLBACK matchWindow(HWND window, LPARAM parameter) {
  auto& target = *reinterpret_cast<Target*>(parameter);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != target.processId || !IsWindowVisible(window)) return TRUE;
  wchar_t className[64] = {};
  wchar_t text[64] = {};
  GetClassNameW(window, className, 64);
  GetWindowTextW(window, text, 64);
  if (std::wstring(className) != target.className || std::wstring(text) != title) return TRUE;
  target.found = window;
  return FALSE;
}

// Null when the process ends first or no window turns up in 1500 rounds of 20 ms, about 30
// seconds.
HWND waitForWindow(DWORD processId, HANDLE process, const wchar_t* className) {
  Target target{processId, className, nullptr};
  for (int tries = 0; tries < 1500 && !target.found; ++tries) {
    // The wait is also the pause between two searches.
    if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0) return nullptr;
    EnumWindows(&matchWindow, reinterpret_cast<LPARAM>(&target));
  }
  return target.found;
}

// The screen's pixels inside the window's rectangle, bottom-up rows of BGR as a BMP stores them.
struct Capture {
  LONG width = 0;
  LONG height = 0;
  std::vector<unsigned char> pixels;
};

struct ScreenDc {
  HDC dc = GetDC(nullptr);
  ~ScreenDc() { ReleaseDC(nullptr, dc); }
};
struct MemoryDc {
  HDC dc;
  ~MemoryDc() { DeleteDC(dc); }
};
struct Bitmap {
  HBITMAP bitmap;
  ~Bitmap() { DeleteObject(bitmap); }
};

// Copies from the screen, not from the window's own DC, so whatever covers the window is in the
// picture too.
bool capture(HWND window, Capture& out) {
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return false;
  out.width = rect.right - rect.left;
  out.height = rect.bottom - rect.top;
  const ScreenDc screen;
  const MemoryDc memory{CreateCompatibleDC(screen.dc)};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = out.width;
  // A positive height asks for bottom-up rows, the order in which writeBmp stores them unchanged.
  info.bmiHeader.biHeight = out.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const Bitmap bitmap{CreateDIBSection(screen.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0)};
  if (!screen.dc || !memory.dc || !bitmap.bitmap) return false;
  const HGDIOBJ previous = SelectObject(memory.dc, bitmap.bitmap);
  const BOOL copied = BitBlt(memory.dc, 0, 0, out.width, out.height, screen.dc, rect.left, rect.top,
                             SRCCOPY | CAPTUREBLT);
  // GDI may batch drawing calls; the bits may be read directly only once the batch is carried out.
  GdiFlush();
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels, (15 + 3)
  // & ~3 = 16.
  const std::size_t stride = (static_cast<std::size_t>(out.width) * 3 + 3) & ~std::size_t{3};
  const auto* const first = static_cast<const unsigned char*>(bits);
  // The bits belong to the DIB section and go with it on return, hence the copy.
  out.pixels.assign(first, first + stride * static_cast<std::size_t>(out.height));
  // The bitmap is destroyed before the memory DC, and a bitmap still selected into a DC cannot be
  // deleted.
  SelectObject(memory.dc, previous);
  return copied != 0;
}

// Writes file header, info header and pixels in that order; the pixels start at 14 + 40 = 54
// bytes. A short write counts as a failure.
bool writeBmp(const wchar_t* path, const Capture& image) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = image.width;
  header.biHeight = image.height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4d42;  // "BM"
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = static_cast<DWORD>(file.bfOffBits + image.pixels.size());
  const larkon::UniqueHandle out(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
  const auto write = [&](const void* bytes, std::size_t size) {
    DWORD written = 0;
    return WriteFile(out.get(), bytes, static_cast<DWORD>(size), &written, nullptr) &&
           written == size;
  };
  return out.valid() && write(&file, sizeof file) && write(&header, sizeof header) &&
         write(image.pixels.data(), image.pixels.size());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool prompt = argc >= 4 && std::wstring(argv[1]) == L"prompt";
  if (argc < 4 || (!prompt && std::wstring(argv[1]) != L"window")) {
    std::fputs("usage: window_capture window|prompt <output.bmp> <program> [arguments...]\n",
               stderr);
    return 2;
  }
  const std::optional<ChildProcess> child = startChild(argc - 3, argv + 3, "window_capture");
  if (!child) return 2;
  const HANDLE process = child->process.get();
  // "#32770" is the system's window class for dialog boxes, which the prompt is.
  const HWND window =
      waitForWindow(child->id, process, prompt ? L"#32770" : L"webview");
  bool captured = false;
  if (window) {
    Sleep(1000);  // let it paint
    Capture image;
    captured = capture(window, image) && writeBmp(argv[2], image);
    if (!captured) std::fputs("window_capture: could not capture the window\n", stderr);
    if (prompt) {
      // Posted, not sent, so a busy program cannot block this one; the wait below has its own
      // limit.
      PostMessageW(GetDlgItem(window, IDNO), BM_CLICK, 0, 0);
    } else {
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
  } else {
    std::fputs("window_capture: no window appeared\n", stderr);
  }
  // After 20 seconds the program is ended by force, and the exit status is 1 even if the picture
  // was written.
  if (WaitForSingleObject(process, 20000) != WAIT_OBJECT_0) {
    std::fputs("window_capture: the program did not end\n", stderr);
    TerminateProcess(process, 1);
    return 1;
  }
  return captured ? 0 : 1;
}
