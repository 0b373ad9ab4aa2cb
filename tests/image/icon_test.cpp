// Icon group 1 and its five images: the directory Windows reads, the PNG streams, and the motif
// as Windows decodes it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "byte_reader.h"
#include "image_files.h"

namespace image_test {
namespace {

using UniqueIcon = larkon::UniqueResource<HICON, &DestroyIcon>;
using UniqueBitmap = larkon::UniqueResource<HBITMAP, &DeleteObject>;
using UniqueDc = larkon::UniqueResource<HDC, &DeleteDC>;

// One expected image: its resource id, its true side in pixels and the file it must equal. The
// side is kept as 256 although the directory stores that size differently.
struct IconImage {
  WORD id;
  int size;
  const wchar_t* file;
};

// Largest first, as the group lists them.
constexpr IconImage iconImages[] = {
    {1, 256, L"icon-256.png"}, {2, 64, L"icon-64.png"}, {3, 48, L"icon-48.png"},
    {4, 32, L"icon-32.png"},   {5, 16, L"icon-16.png"},
};

// Holds the icon directory for the tests that look at the group as a whole.
class IconGroup : public testing::Test {
 protected:
  // An ASSERT inside a helper only returns from that helper. The wrapper makes SetUp stop too, and
  // GoogleTest then skips the test body.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(loadProgramResource(14, 1, group_)); }  // RT_GROUP_ICON

  // Owns the loaded module as well as the view of its bytes; the bytes point into that module and
  // are valid only while it stays loaded.
  ProgramResource group_;
};

TEST_F(IconGroup, ListsImagesOneToFiveLargestFirst) {
  constexpr std::size_t header = 6, entrySize = 14;
  // Five images make 6 + 5 * 14 = 76 bytes. This must be a fatal check, because the loop indexes
  // the bytes directly.
  ASSERT_EQ(group_.bytes.size(), header + std::size(iconImages) * entrySize);
  ByteReader reader(group_.bytes);
  EXPECT_EQ(reader.u16(0), 0) << "reserved";
  EXPECT_EQ(reader.u16(2), 1) << "type: icons";
  EXPECT_EQ(reader.u16(4), std::size(iconImages)) << "count";

  for (std::size_t i = 0; i < std::size(iconImages); ++i) {
    const IconImage& image = iconImages[i];
    SCOPED_TRACE("entry " + std::to_string(i + 1) + ", " + std::to_string(image.size) + " px");
    // The second entry (i = 1) starts at 6 + 14 = 20.
    const std::size_t at = header + i * entrySize;
    // Width and height are one byte each, so 256 does not fit and the format writes it as 0; 64 is
    // stored as 64.
    const unsigned storedSide = image.size == 256 ? 0u : static_cast<unsigned>(image.size);
    EXPECT_EQ(group_.bytes[at], storedSide) << "width";
    EXPECT_EQ(group_.bytes[at + 1], storedSide) << "height";
    EXPECT_EQ(group_.bytes[at + 2], 0) << "colour count";
    EXPECT_EQ(group_.bytes[at + 3], 0) << "reserved";
    EXPECT_EQ(reader.u16(at + 4), 1) << "planes";
    EXPECT_EQ(reader.u16(at + 6), 32) << "bits per pixel";
    // In a resource directory the entry ends with a two-byte image id, where an .ico file has a
    // four-byte file offset. That is why entries here are 14 bytes long, not 16.
    EXPECT_EQ(reader.u16(at + 12), image.id) << "image id";
    // Looked up by the expected id, not the one just read, so a wrong id in the directory does not
    // also spoil the byte count check.
    const ByteView icon = resourceBytes(group_.module.get(), MAKEINTRESOURCEW(3), image.id);
    EXPECT_FALSE(icon.empty()) << "no RT_ICON " << image.id;
    EXPECT_EQ(reader.u32(at + 8), icon.size()) << "byte count";
  }
}

TEST_F(IconGroup, WindowsPicksTheImageOfEachSize) {
  // The directory Windows reads is the resource itself; a broken entry sends it to the wrong image.
  for (const IconImage& image : iconImages) {
    SCOPED_TRACE(std::to_string(image.size) + " px");
    // The cast is needed because the function takes a non-const pointer, though it only reads.
    // Each requested size exists in the group, so the exact match must win.
    EXPECT_EQ(LookupIconIdFromDirectoryEx(const_cast<PBYTE>(group_.bytes.data()), TRUE, image.size, image.size,
                                          LR_DEFAULTCOLOR),
              image.id);
  }
}

TEST_F(IconGroup, LoadsAsTheProgramLoadsItAtTheSystemIconSize) {
  // The window class's icon: id 1, default size, shared (so never destroyed).
  HANDLE icon = LoadImageW(group_.module.get(), MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
  ASSERT_NE(icon, nullptr) << "error " << GetLastError();
  // GetIconInfo creates new bitmaps that the caller must delete, even for a shared icon. Both go
  // into owners for that reason, including the mask, which is not examined.
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
  const UniqueBitmap colour(info.hbmColor), mask(info.hbmMask);
  ASSERT_TRUE(colour);
  BITMAP bitmap{};
  ASSERT_NE(GetObjectW(colour.get(), sizeof bitmap, &bitmap), 0);
  // With width and height 0, LR_DEFAULTSIZE makes Windows use the system metrics, so the expected
  // size depends on the machine and is not fixed at 32.
  EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(bitmap.bmHeight, GetSystemMetrics(SM_CYICON));
}

// Runs its tests once per entry of iconImages, each time with that image's RT_ICON bytes loaded.
class IconImageTest : public testing::TestWithParam<IconImage> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(loadProgramResource(3, GetParam().id, png_)); }  // RT_ICON

  ProgramResource png_;
};

TEST_P(IconImageTest, IsAnRgbaPngWithOnlyHeaderDataAndEndChunks) {
  constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Comes first because std::equal reads eight bytes from the stream without checking its length.
  ASSERT_GE(png_.bytes.size(), sizeof signature);
  ASSERT_TRUE(std::equal(std::begin(signature), std::end(signature), png_.bytes.begin())) << "not a PNG stream";

  ByteReader reader(png_.bytes);
  std::vector<std::string> chunks;
  std::size_t at = sizeof signature;
  // Walks from chunk to chunk by their stored lengths. The 13-byte IHDR moves the position from 8
  // to 8 + 12 + 13 = 33, where the next chunk starts. A length that is too large carries the
  // position past the end and stops the loop.
  while (at < png_.bytes.size() && reader.inRange()) {
    const std::uint32_t length = reader.u32BigEndian(at);
    chunks.push_back(reader.text(at + 4, 4));
    at += 12 + std::size_t{length};  // length, type, data, CRC
  }
  // Landing exactly on the end matters: a position beyond it means that the last chunk was cut
  // short.
  ASSERT_TRUE(reader.inRange() && at == png_.bytes.size()) << "chunks run past the end";
  // One or more IDAT in a row is the same image data; nothing else may appear.
  chunks.erase(std::unique(chunks.begin(), chunks.end()), chunks.end());
  EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

  // The IHDR data begins after the signature, the length and the type: 8 + 4 + 4 = 16.
  const std::size_t header = sizeof signature + 8;
  EXPECT_EQ(reader.u32BigEndian(sizeof signature), 13u) << "header length";
  EXPECT_EQ(reader.u32BigEndian(header), static_cast<std::uint32_t>(GetParam().size)) << "width";
  EXPECT_EQ(reader.u32BigEndian(header + 4), static_cast<std::uint32_t>(GetParam().size)) << "height";
  EXPECT_EQ(png_.bytes[header + 8], 8) << "bits per channel";
  EXPECT_EQ(png_.bytes[header + 9], 6) << "colour type: RGBA";
  EXPECT_EQ(png_.bytes[header + 12], 0) << "interlace";
}

TEST_P(IconImageTest, IsTheCommittedImageFile) {
  const std::optional<Bytes> file = readFile(expectedFilePath(GetParam().file));
  ASSERT_TRUE(file) << "missing image_test_data\\" << narrow(GetParam().file);
  // A span has no equality operator, so the bytes are copied into a vector to compare.
  EXPECT_EQ(Bytes(png_.bytes.begin(), png_.bytes.end()), *file);
}

// Channels are ints, so they print as numbers and can be subtracted without wrapping.
struct Pixel {
  int red, green, blue, alpha;
};

// The image as Windows decodes it, top-down, straight alpha. Empty when Windows cannot decode it.
std::vector<Pixel> decodeWithWindows(ByteView png, int size) {
  // Asking for the image's own size keeps Windows from scaling it, which would blend pixels and
  // upset the colour checks.
  UniqueIcon icon(CreateIconFromResourceEx(const_cast<PBYTE>(png.data()), static_cast<DWORD>(png.size()), TRUE,
                                           0x00030000, size, size, LR_DEFAULTCOLOR));
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon.get(), &info)) return {};
  const UniqueBitmap colour(info.hbmColor), mask(info.hbmMask);
  const UniqueDc dc(CreateCompatibleDC(nullptr));
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = size;
  // A negative height asks for rows from the top down; a positive one would return the picture
  // upside down.
  format.bmiHeader.biHeight = -size;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  // At four bytes per pixel rows need no padding, so a 16 px image takes exactly 16 * 16 * 4 =
  // 1024 bytes.
  std::vector<unsigned char> bgra(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  if (!colour || !dc ||
      GetDIBits(dc.get(), colour.get(), 0, static_cast<UINT>(size), bgra.data(), &format, DIB_RGB_COLORS) != size) {
    return {};
  }
  std::vector<Pixel> pixels;
  // Windows delivers blue, green, red, alpha; the indexes put them in the order of Pixel.
  for (std::size_t i = 0; i < bgra.size(); i += 4) pixels.push_back({bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]});
  return pixels;
}

std::string describe(const Pixel& p) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X alpha %d", p.red, p.green, p.blue, p.alpha);
  return buffer;
}

TEST_P(IconImageTest, ShowsTheMotifWhenWindowsDecodesIt) {
  const int size = GetParam().size;
  const std::vector<Pixel> pixels = decodeWithWindows(png_.bytes, size);
  // Fatal, since at() indexes the vector unchecked and an undecodable image gives an empty one.
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size * size)) << "Windows could not decode the image";
  auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * size + x)]; };
  constexpr int gradientGreen = 0x6B, gradientBlue = 0xFF;
  // Green separates letter from background because it is constant across the gradient, while red
  // varies. The limit is (107 + 255) / 2 = 181, so a blended pixel counts as white only when it is
  // more than about half white.
  auto isWhite = [](const Pixel& p) { return p.green > (gradientGreen + 255) / 2; };

  // Rounded square filling the image: transparent in the corners, opaque along the edges.
  for (const auto& [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}}) {
    EXPECT_EQ(at(x, y).alpha, 0) << "corner " << x << "," << y;
  }
  for (const auto& [x, y] : {std::pair{size / 2, 0}, {0, size / 2}, {size / 2, size - 1}, {size - 1, size / 2}}) {
    EXPECT_EQ(at(x, y).alpha, 255) << "edge " << x << "," << y;
  }

  // Gradient: the first opaque pixels on the diagonal, from each end, are about #546BFF and #966BFF.
  auto firstOpaqueOnDiagonal = [&](int from, int step) {
    // Moves x and y together, skipping the transparent corner and its partly transparent rim.
    int i = from;
    while (at(i, i).alpha != 255) i += step;
    return at(i, i);
  };
  const Pixel topLeft = firstOpaqueOnDiagonal(0, 1), bottomRight = firstOpaqueOnDiagonal(size - 1, -1);
  // The tolerance of 16 allows 68 to 100 here and 134 to 166 at the other end. The ranges do not
  // overlap, so a reversed gradient fails.
  EXPECT_NEAR(topLeft.red, 0x54, 0x10) << describe(topLeft);
  EXPECT_NEAR(bottomRight.red, 0x96, 0x10) << describe(bottomRight);
  for (const Pixel& p : {topLeft, bottomRight}) {
    EXPECT_EQ(p.green, gradientGreen) << describe(p);
    EXPECT_EQ(p.blue, gradientBlue) << describe(p);
  }

  // The white L: about 44 % of the side high, centred, white in its top-left, bottom-left and
  // bottom-right corners but not in its top-right one.
  int left = size, top = size, right = -1, bottom = -1;
  // Grows a bounding box around the white pixels. It starts inverted, so the first hit sets all
  // four sides.
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (at(x, y).alpha == 255 && isWhite(at(x, y))) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  }
  // Still -1 when no pixel was white; the corner lookups below would then use meaningless
  // coordinates.
  ASSERT_GE(right, 0) << "no white letter";
  const double height = bottom - top + 1;
  // At 16 px only a height of 7 passes (7 / 16 = 0.4375); at 256 px 105 to 120 do.
  EXPECT_NEAR(height / size, 0.44, 0.03) << "letter height " << height;
  // The + 1 measures to the far edge of the last pixel: columns 5 to 10 of 16 give (5 + 10 + 1) /
  // 2 = 8, the exact middle.
  EXPECT_NEAR((left + right + 1) / 2.0, size / 2.0, 1.0) << "horizontal centre";
  EXPECT_NEAR((top + bottom + 1) / 2.0, size / 2.0, 1.0) << "vertical centre";
  EXPECT_TRUE(isWhite(at(left, top))) << "top of the stem";
  EXPECT_TRUE(isWhite(at(left, bottom))) << "corner of the L";
  EXPECT_TRUE(isWhite(at(right, bottom))) << "end of the foot";
  EXPECT_FALSE(isWhite(at(right, top))) << "an L is open at the top right";
  EXPECT_EQ(at(left, (top + bottom) / 2).red, 255) << "stem is pure white";

  // Small images have the letter on whole pixels: no blend of white and gradient inside the square.
  if (size <= 48) {
    int blurred = 0;
    std::string first;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const Pixel p = at(x, y);
        // Partly transparent pixels are left out by the next line, as the rounded outline may be
        // smoothed; only blends inside the square count.
        const bool crisp = (p.red == 255 && p.green == 255 && p.blue == 255) || p.green == gradientGreen;
        if (p.alpha != 255 || crisp) continue;
        if (blurred++ == 0) first = std::to_string(x) + "," + std::to_string(y) + ": " + describe(p);
      }
    }
    EXPECT_EQ(blurred, 0) << "blurred letter pixels, the first at " << first;
  }
}

// CTest names each case after this text ("…/256px").
void PrintTo(const IconImage& image, std::ostream* out) { *out << image.size << "px"; }

// Three parameterised tests over five images give 15 cases.
INSTANTIATE_TEST_SUITE_P(AllSizes, IconImageTest, testing::ValuesIn(iconImages));

}  // namespace
}  // namespace image_test
