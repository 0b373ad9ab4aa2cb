#include "window/origin.h"

#include <gtest/gtest.h>

namespace larkon {
namespace {

TEST(SameOrigin, ThePanelAndOtherPages) {
  const char* panel = "https://panel.larkon.example/";
  const std::pair<const char*, bool> cases[] = {
      {"https://panel.larkon.example/", true},
      {"https://panel.larkon.example/orders?id=7#top", true},
      {"HTTPS://Panel.Larkon.Example/", true},
      {"https://panel.larkon.example:443/x", true},
      {"https://user:secret@panel.larkon.example/", true},
      {"https://u@v@panel.larkon.example/", true},  // the user info is "u@v"
      {"https://panel.larkon.example:8443/", false},
      {"http://panel.larkon.example/", false},
      {"https://evil.example/", false},
      {"https://panel.larkon.example.evil.example/", false},
      {"https://evil.example/?https://panel.larkon.example/", false},
      {"https://panel.larkon.example@evil.example/", false},
      {"https://evil.example\\@panel.larkon.example/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"", false},
      {"https://", false},
      {"https://panel.larkon.example:99999/", false},
      {"https://panel.larkon.example:/", true},  // an empty port is the default one
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(sameOrigin(url, panel), expected);
  }
}

TEST(OriginOf, Parts) {
  EXPECT_EQ(originOf("http://127.0.0.1:8080/a"), (Origin{"http", "127.0.0.1", 8080}));
  EXPECT_EQ(originOf("https://[::1]/"), (Origin{"https", "[::1]", 443}));
  EXPECT_EQ(originOf("https://[::1]:444"), (Origin{"https", "[::1]", 444}));
  EXPECT_EQ(originOf("file://server/share"), (Origin{"file", "server", -1}));
  EXPECT_FALSE(originOf("1https://x/"));
  EXPECT_FALSE(originOf("https://[::1/"));
}

}  // namespace
}  // namespace larkon
