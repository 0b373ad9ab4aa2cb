// A small XML reader for the application manifest, so that the test needs no XML library.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace image_test {

// Checks the well-formedness of the XML subset a manifest uses (a declaration first, with no
// byte-order mark before it; elements; attributes; text; comments; the five predefined entities)
// and lists what it meets in document order:
//   `?xml version="1.0" ...`            the declaration's pseudo-attributes
//   `a/b/c name="value" ...`            an element, by its path from the root, with its attributes
//   `a/b/c text "..."`                  non-blank text inside an element, entities decoded
// nullopt when the text is not well-formed.
std::optional<std::vector<std::string>> readManifest(std::string_view text);

}  // namespace image_test
