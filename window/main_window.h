#pragma once
// The program's one top-level window: the window class, the window procedure, the message loop
// and the UI thread's task queue. Everything but postTask runs on the UI thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

#include "window/pane.h"
#include "window/session_options.h"
#include "window/task_queue.h"

namespace larkon {

class MainWindow {
 public:
  using PaneFactory =
      std::function<std::unique_ptr<Pane>(std::string profileFolder, PageMessageHandler handler)>;

  struct Opened {
    std::unique_ptr<MainWindow> window;  // none when the pane could not be attached
    bool closedWhileOpening = false;     // the user closed the window before the pane was ready
  };

  // Registers the class, creates, centres and shows the window and attaches the pane made by
  // makePane. A pane whose settings cannot be applied ends the process with a log line.
  static Opened open(SessionOptions options, const PaneFactory& makePane);

  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  // Unlinks and destroys a window that still exists. Only tests get here: the program keeps its
  // MainWindow, and with it the pane and its WebView2 objects, until the process ends.
  ~MainWindow();

  // Makes the client area width x height, keeping the top-left corner.
  void setClientSize(int width, int height);
  void navigate(std::string_view url);
  void runScript(std::string_view script);
  // Serves the thread's messages and the queued tasks; returns at WM_QUIT, with why.
  LoopEnd runMessageLoop();
  void requestClose();
  // Queues the task for the UI thread and wakes its loop; callable from any thread.
  void postTask(Task task);

  [[nodiscard]] HWND handle() const { return window_; }

 private:
  explicit MainWindow(bool autoFocus) : autoFocus_(autoFocus) {}

  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void createAndShow(const SessionOptions& options);
  void wakeForStrandedTasks();

  HWND window_ = nullptr;
  DWORD uiThread_ = 0;
  std::unique_ptr<Pane> pane_;
  bool autoFocus_;
  TaskQueue tasks_;
};

}  // namespace larkon
