// Window geometry on a 1920 x 1080 screen (Xvfb with a Wine virtual desktop): Wine's null display
// is too small for the program's window.
#include <gtest/gtest.h>

#include "tests/unit/recording_pane.h"

namespace larkon {
namespace {

TEST(WindowGeometry, CentredOnTheScreenThenGrownToAClientAreaOf1320By860) {
  // The position expected below is worked out from this screen size, so on another screen the test
  // stops here.
  ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  PaneRecord record;
  MainWindow::Opened opened = openWithRecordingPane(programOptions(), record);
  ASSERT_TRUE(opened.window);
  const HWND window = opened.window->handle();

  RECT created;
  GetWindowRect(window, &created);
  // Centring halves the space left over: (1920 - 1320) / 2 = 300 across and (1080 - 860) / 2 = 110
  // down.
  EXPECT_EQ(created.left, 300);
  EXPECT_EQ(created.top, 110);
  EXPECT_EQ(created.right - created.left, 1320);
  EXPECT_EQ(created.bottom - created.top, 860);

  // Drops the calls recorded while opening, so that those checked below come from the resize
  // alone.
  record.calls.clear();
  opened.window->setClientSize(1320, 860);
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 1320);
  EXPECT_EQ(client.bottom, 860);
  RECT grown;
  GetWindowRect(window, &grown);
  // The top left corner stays put while the frame grows right and down, so the window is no longer
  // exactly centred.
  EXPECT_EQ(grown.left, created.left);
  EXPECT_EQ(grown.top, created.top);
  RECT expected{0, 0, 1320, 860};
  // Turns the client rectangle into the outer one for a window without a menu. Its left and top go
  // negative, hence the comparison of widths and heights only.
  AdjustWindowRect(&expected, WS_OVERLAPPEDWINDOW, FALSE);
  EXPECT_EQ(grown.right - grown.left, expected.right - expected.left);
  EXPECT_EQ(grown.bottom - grown.top, expected.bottom - expected.top);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX));
  // The pane follows: once from WM_SIZE and once from setClientSize itself.
  EXPECT_GE(std::count(record.calls.begin(), record.calls.end(), "fitToClient"), 1);
  EXPECT_EQ(record.calls.back(), "fitToClient");
}

TEST(WindowGeometry, NotCentredLeavesThePlaceToWindows) {
  PaneRecord record;
  SessionOptions options = programOptions();
  // The position is not checked here, only that a width and height of zero end as an outer frame
  // of 640 by 480.
  options.centred = false;
  options.width = 0;
  options.height = 0;
  MainWindow::Opened opened = openWithRecordingPane(options, record);
  ASSERT_TRUE(opened.window);
  RECT frame;
  GetWindowRect(opened.window->handle(), &frame);
  EXPECT_EQ(frame.right - frame.left, 640);
  EXPECT_EQ(frame.bottom - frame.top, 480);
}

}  // namespace
}  // namespace larkon
