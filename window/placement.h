#pragma once
// Where and how large the window is created.
#include <cstdint>

namespace larkon {

struct WindowPlacement {
  bool defaultPosition = false;  // let Windows choose (CW_USEDEFAULT)
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Width 0 means 640 and height 0 means 480. Centred: x = floor((screenWidth - width) / 2) and
// likewise y, with no clamping, so a window larger than the screen gets negative coordinates.
WindowPlacement windowPlacement(std::uint64_t width, std::uint64_t height, bool centred,
                                int screenWidth, int screenHeight);

}  // namespace larkon
