#pragma once
// The origin (scheme, host, port) of an absolute URL, for deciding which pages are the panel's own.
#include <optional>
#include <string>
#include <string_view>

namespace larkon {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  int port = -1;       // the scheme's default port when the URL gives none (-1 if it has none)

  bool operator==(const Origin&) const = default;
};

// Nothing for text that is not an absolute URL with an authority ("scheme://host...").
std::optional<Origin> originOf(std::string_view url);

bool sameOrigin(std::string_view first, std::string_view second);

}  // namespace larkon
