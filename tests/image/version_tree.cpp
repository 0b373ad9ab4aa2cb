/*
 * Turns the bytes of a version resource into a tree of nodes and answers simple questions about
 * it. parseVersionTree starts parseNode at offset 0, and parseNode reads one header, key and
 * value, then calls itself for each child until the node's length is used up. One malformed node
 * fails the whole parse, so a caller gets a complete tree or nothing. The nodes own their data,
 * and the lookups no longer need the block.
 */
#include "version_tree.h"

#include "byte_reader.h"

namespace image_test {
namespace {

// Each node: length, value length, type, key, value, children; every part starts on a 4-byte
// boundary counted from the start of the block.
constexpr std::size_t alignTo4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

std::optional<VersionNode> parseNode(std::span<const unsigned char> block, std::size_t at, std::size_t parentEnd,
                                     int depth) {
  ByteReader reader(block);
  const std::size_t length = reader.u16(at);
  const std::size_t end = at + length;
  // The header alone takes 6 bytes. This minimum also keeps the child loop moving, since a child
  // of length 0 would be read again and again. The root has depth 0 and a string in a string table
  // depth 3; the limit bounds the recursion.
  if (length < 6 || end > parentEnd || depth > 4) return std::nullopt;
  VersionNode node;
  const std::size_t valueLength = reader.u16(at + 2);
  node.type = reader.u16(at + 4);
  std::size_t position = at + 6;
  for (;; position += 2) {
    if (position + 2 > end) return std::nullopt;
    const wchar_t c = static_cast<wchar_t>(reader.u16(position));
    if (c == 0) break;
    node.key.push_back(c);
  }
  // Skips the key's NUL, then the padding. For a root with an 11-character key the NUL is at 6 +
  // 22 = 28, so the value starts at alignTo4(30) = 32.
  position = alignTo4(position + 2);
  const std::size_t valueBytes = node.type == 1 ? valueLength * 2 : valueLength;  // text: in characters
  if (position + valueBytes > end) return std::nullopt;
  node.value.assign(block.begin() + static_cast<std::ptrdiff_t>(position),
                    block.begin() + static_cast<std::ptrdiff_t>(position + valueBytes));
  for (position = alignTo4(position + valueBytes); position < end;) {
    std::optional<VersionNode> child = parseNode(block, position, end, depth + 1);
    if (!child) return std::nullopt;
    // A node's length does not cover the padding after it: a child at 40 with length 30 ends at
    // 70, and the next one starts at 72.
    position = alignTo4(position + reader.u16(position));
    node.children.push_back(std::move(*child));
  }
  return node;
}

}  // namespace

std::optional<VersionNode> parseVersionTree(std::span<const unsigned char> block) {
  return parseNode(block, 0, block.size(), 0);
}

std::wstring textValue(const VersionNode& node) {
  std::wstring text;
  // Takes whole pairs only; an odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < node.value.size(); i += 2) {
    // The low byte comes first: 3F 04 becomes 0x043F.
    text.push_back(static_cast<wchar_t>(node.value[i] | node.value[i + 1] << 8));
  }
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::vector<std::wstring> childKeys(const VersionNode& node) {
  std::vector<std::wstring> keys;
  for (const VersionNode& child : node.children) keys.push_back(child.key);
  return keys;
}

const VersionNode* findChild(const VersionNode& node, std::wstring_view key) {
  for (const VersionNode& child : node.children) {
    if (child.key == key) return &child;
  }
  return nullptr;
}

}  // namespace image_test
