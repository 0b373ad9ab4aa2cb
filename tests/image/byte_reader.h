// Bounds-checked reads of the binary structures in the executable: PE headers, icon directories,
// PNG chunks, version blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace image_test {

// A read past the end yields 0 (or an empty string) and marks the reader for good: every later
// read yields 0 too, so a test can read a whole structure and then check inRange() once.
class ByteReader {
 public:
  explicit ByteReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  std::uint16_t u16(std::size_t at) {
    if (!fits(at, 2)) return 0;
    return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
  }
  std::uint32_t u32(std::size_t at) {
    if (!fits(at, 4)) return 0;
    return static_cast<std::uint32_t>(bytes_[at]) | static_cast<std::uint32_t>(bytes_[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes_[at + 2]) << 16 | static_cast<std::uint32_t>(bytes_[at + 3]) << 24;
  }
  std::uint32_t u32BigEndian(std::size_t at) {
    if (!fits(at, 4)) return 0;
    return static_cast<std::uint32_t>(bytes_[at]) << 24 | static_cast<std::uint32_t>(bytes_[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes_[at + 2]) << 8 | static_cast<std::uint32_t>(bytes_[at + 3]);
  }
  std::string text(std::size_t at, std::size_t length) {
    if (!fits(at, length)) return {};
    return {reinterpret_cast<const char*>(bytes_.data() + at), length};
  }
  // A NUL-terminated ASCII string, as the import table stores DLL names.
  std::string zeroTerminated(std::size_t at) {
    std::string out;
    while (fits(at, 1) && bytes_[at] != 0) out.push_back(static_cast<char>(bytes_[at++]));
    return out;
  }
  bool inRange() const { return inRange_; }

 private:
  bool fits(std::size_t at, std::size_t length) {
    if (at > bytes_.size() || length > bytes_.size() - at) inRange_ = false;
    return inRange_;
  }

  std::span<const unsigned char> bytes_;
  bool inRange_ = true;
};

}  // namespace image_test
