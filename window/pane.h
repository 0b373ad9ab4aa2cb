#pragma once
// What MainWindow needs of the browser pane inside it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

namespace larkon {

// Called with the text (UTF-8) of every message that the page posts.
using PageMessageHandler = std::function<void(std::string_view text)>;

enum class AttachOutcome {
  ready,         // the web view exists and is ready
  failed,        // the runtime could not be started; a log line has been written
  windowClosed,  // the user closed the window while the pane was being created
};

// Why MainWindow's message loop ended: the WM_QUIT's exit code.
enum class LoopEnd {
  windowClosed = 0,    // the window was destroyed (WM_DESTROY's PostQuitMessage(0))
  runtimeMissing = 1,  // a new browser could not be started where at start the runtime-missing
                       // prompt would show; the window is still there, as after a failed attach
};

class Pane {
 public:
  virtual ~Pane() = default;

  // Creates the web view for the window, serving the thread's messages while it waits.
  virtual AttachOutcome attach(HWND window) = 0;
  // The web view's bounds become the window's client rectangle (nothing before it is ready).
  virtual void fitToClient() = 0;
  // Tells the web view that the window moved (nothing before it is ready).
  virtual void notifyMoved() = 0;
  // Moves the keyboard focus into the web view, at once or as soon as it is ready.
  virtual void takeFocus() = 0;
  virtual void navigate(std::string_view url) = 0;
  virtual void runScript(std::string_view script) = 0;
  // Switches the default context menu and the developer tools; nullopt on success, else the
  // failure's text.
  [[nodiscard]] virtual std::optional<std::string> applySettings(bool debug) = 0;
  // The document shown now, as a number that changes when the pane replaces it with a restart or
  // a reload of its own: a reply to a page message is run only in the document that sent it.
  [[nodiscard]] virtual std::uint64_t document() const = 0;
};

}  // namespace larkon
