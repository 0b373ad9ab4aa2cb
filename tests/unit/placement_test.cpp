#include "window/placement.h"

#include <gtest/gtest.h>

namespace larkon {
namespace {

struct PlacementCase {
  const char* name;
  std::uint64_t width, height;
  int screenWidth, screenHeight;
  int x, y, expectedWidth, expectedHeight;
};

TEST(WindowPlacement, CentredWithFloorDivisionAndNoClamping) {
  const PlacementCase cases[] = {
      {"program's window on 1920 x 1080", 1320, 860, 1920, 1080, 300, 110, 1320, 860},
      {"program's window on 1366 x 768: negative y", 1320, 860, 1366, 768, 23, -46, 1320, 860},
      {"Wine's null screen 1024 x 768", 1320, 860, 1024, 768, -148, -46, 1320, 860},
      {"odd positive difference rounds down", 1280, 480, 1321, 481, 20, 0, 1280, 480},
      {"odd negative difference rounds toward minus infinity", 1321, 480, 1280, 480, -21, 0, 1321, 480},
      {"taller than the screen", 640, 860, 640, 720, 0, -70, 640, 860},
      {"width 0 means 640", 0, 860, 1920, 1080, 640, 110, 640, 860},
      {"height 0 means 480", 1320, 0, 1920, 1080, 300, 300, 1320, 480},
      {"both 0", 0, 0, 1920, 1080, 640, 300, 640, 480},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowPlacement p = windowPlacement(c.width, c.height, true, c.screenWidth, c.screenHeight);
    EXPECT_FALSE(p.defaultPosition);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.width, c.expectedWidth);
    EXPECT_EQ(p.height, c.expectedHeight);
  }
}

TEST(WindowPlacement, NotCentredLeavesThePositionToWindows) {
  const WindowPlacement p = windowPlacement(0, 0, false, 1920, 1080);
  EXPECT_TRUE(p.defaultPosition);
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
}

TEST(WindowPlacement, HugeSizesSaturateInsteadOfWrapping) {
  const WindowPlacement p = windowPlacement(~std::uint64_t{0}, 1ull << 40, true, 1920, 1080);
  EXPECT_GT(p.width, 0);
  EXPECT_GT(p.height, 0);
  EXPECT_LT(p.x, 0);
  EXPECT_LT(p.y, 0);
}

}  // namespace
}  // namespace larkon
