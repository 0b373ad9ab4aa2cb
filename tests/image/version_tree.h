// The VS_VERSIONINFO tree of a version resource, read node by node, so that a test can list
// every string table and string (VerQueryValueW only answers for keys one already knows).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace image_test {

struct VersionNode {
  std::wstring key;
  unsigned type = 0;  // 1: the value is text, 0: binary
  std::vector<unsigned char> value;
  std::vector<VersionNode> children;
};

// nullopt when a length or a key runs past its parent or the block.
std::optional<VersionNode> parseVersionTree(std::span<const unsigned char> block);

// The value as UTF-16 text without its terminating NULs.
std::wstring textValue(const VersionNode& node);

std::vector<std::wstring> childKeys(const VersionNode& node);

// The first child with this key, or nullptr.
const VersionNode* findChild(const VersionNode& node, std::wstring_view key);

}  // namespace image_test
