#pragma once
// A pane that records what MainWindow asks of it, for tests of the window without WebView2.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window/main_window.h"
#include "windows/startup.h"

namespace larkon {

struct PaneRecord {
  std::vector<std::string> calls;
  std::uint64_t document = 0;  // what document() gives
  PageMessageHandler pageMessageHandler;
  std::string profileFolder;
  std::function<void()> whenMoved;  // runs inside notifyMoved, after the call is noted
  HWND focusAtAttach = nullptr;     // the thread's keyboard focus when attach was called
};

class RecordingPane final : public Pane {
 public:
  RecordingPane(PaneRecord& record, AttachOutcome outcome) : record_(record), outcome_(outcome) {}
  AttachOutcome attach(HWND) override {
    record_.focusAtAttach = GetFocus();
    return note("attach"), outcome_;
  }
  void fitToClient() override { note("fitToClient"); }
  void notifyMoved() override {
    note("notifyMoved");
    if (record_.whenMoved) record_.whenMoved();
  }
  void takeFocus() override { note("takeFocus"); }
  void navigate(std::string_view url) override { note("navigate " + std::string(url)); }
  void runScript(std::string_view script) override { note("runScript " + std::string(script)); }
  std::optional<std::string> applySettings(bool debug) override {
    note(debug ? "applySettings true" : "applySettings false");
    return std::nullopt;
  }
  std::uint64_t document() const override { return record_.document; }

 private:
  void note(std::string call) { record_.calls.push_back(std::move(call)); }
  PaneRecord& record_;
  AttachOutcome outcome_;
};

// The options the program opens its window with.
inline SessionOptions programOptions() { return sessionOptions("C:\\profile\\LarkonHelper"); }

inline MainWindow::Opened openWithRecordingPane(const SessionOptions& options, PaneRecord& record,
                                                AttachOutcome outcome = AttachOutcome::ready) {
  return MainWindow::open(options, [&](std::string profileFolder, PageMessageHandler handler) {
    record.profileFolder = std::move(profileFolder);
    record.pageMessageHandler = std::move(handler);
    return std::make_unique<RecordingPane>(record, outcome);
  });
}

}  // namespace larkon
