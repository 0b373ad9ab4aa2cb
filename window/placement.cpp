/*
 * Replaces zero sizes with defaults, caps oversized ones and centres only on request, leaving x
 * and y at 0 otherwise.
 */
#include "window/placement.h"

#include <limits>

namespace larkon {

namespace {

int sizeOrDefault(std::uint64_t size, int fallback) {
  if (size == 0) return fallback;
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  // Compared before the cast, so a huge size becomes the largest int instead of wrapping.
  return static_cast<int>(size < largest ? size : largest);
}

int floorHalf(std::int64_t value) {
  // Division truncates towards zero, so negatives step down first: -5 gives -6 / 2 = -3, not -2.
  return static_cast<int>(value >= 0 ? value / 2 : (value - 1) / 2);
}

}  // namespace

WindowPlacement windowPlacement(std::uint64_t width, std::uint64_t height, bool centred,
                                int screenWidth, int screenHeight) {
  WindowPlacement placement;
  placement.width = sizeOrDefault(width, 640);
  placement.height = sizeOrDefault(height, 480);
  placement.defaultPosition = !centred;
  if (centred) {
    placement.x = floorHalf(std::int64_t{screenWidth} - placement.width);
    placement.y = floorHalf(std::int64_t{screenHeight} - placement.height);
  }
  return placement;
}

}  // namespace larkon
