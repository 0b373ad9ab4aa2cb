/*
 * Cuts an absolute URL into lower-case scheme, lower-case host and port, so that two URLs can be
 * compared field by field. originOf checks the scheme, isolates the authority, drops user
 * information and then splits host from port. A part that fails a check yields nullopt, not a
 * partial origin.
 */
#include "window/origin.h"

#include "base/ascii_case.h"

namespace larkon {

namespace {

bool isSchemeCharacter(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

int defaultPort(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "http" || scheme == "ws") return 80;
  return -1;
}

std::optional<int> parsePort(std::string_view digits) {
  // Five digits at most keep the sum within int; 65536 to 99999 fail at the end.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  return port <= 65535 ? std::optional(port) : std::nullopt;
}

}  // namespace

std::optional<Origin> originOf(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!isSchemeCharacter(url[i], i == 0)) return std::nullopt;
  }
  if (url.substr(colon + 1, 2) != "//") return std::nullopt;

  Origin origin;
  origin.scheme = lowerAscii(url.substr(0, colon));
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  // The last @ counts: "u@v@host" leaves "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }

  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const std::size_t portColon = authority.find(':'); portColon != std::string_view::npos) {
    host = authority.substr(0, portColon);
    port = authority.substr(portColon + 1);
  }
  if (host.empty()) return std::nullopt;
  origin.host = lowerAscii(host);

  origin.port = defaultPort(origin.scheme);
  if (!port.empty()) {
    const std::optional<int> number = parsePort(port);
    if (!number) return std::nullopt;
    origin.port = *number;
  }
  return origin;
}

bool sameOrigin(std::string_view first, std::string_view second) {
  const std::optional<Origin> a = originOf(first);
  // Two unreadable URLs do not match, although two empty optionals would compare equal.
  return a && a == originOf(second);
}

}  // namespace larkon
