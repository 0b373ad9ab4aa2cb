// Keeps Wine's desktop process alive between test programs. It lingers a few seconds after the
// desktop's last window and then exits; a program that starts meanwhile cannot create windows in
// the virtual desktop, and whichever program starts it anew lends it its standard error (see
// cmake/wine-run). A hidden window of this long-lived process keeps it from ever reaching that
// state.
#include <windows.h>

#include <fstream>

int wmain(int argc, wchar_t** argv) {
  const HWND window = CreateWindowExW(0, L"STATIC", L"desktop keeper", WS_POPUP, 0, 0, 1, 1,
                                      nullptr, nullptr, nullptr, nullptr);
  if (!window) return 1;
  if (argc > 1) std::ofstream(argv[1]) << "ready\n";
  // Ends on its own after ten minutes, so that a forgotten keeper does not hold Wine for ever.
  SetTimer(nullptr, 0, 10 * 60 * 1000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  return 0;
}
