#pragma once
#include <cstdint>
#include <string>

namespace larkon {

// Creation settings of MainWindow, passed by value to open.
struct SessionOptions {
  bool debug = false;           // developer tools and the default context menu
  std::string profileFolder;    // WebView2 user-data folder
  bool autoFocus = true;        // give the pane the keyboard focus whenever the window is activated
  std::string title;
  std::uint64_t width = 0;      // outer width at creation; 0 means 640
  std::uint64_t height = 0;     // outer height at creation; 0 means 480
  std::uint64_t iconId = 0;     // icon group resource id
  bool centred = false;         // centre on the primary screen at creation
};

}  // namespace larkon
