#pragma once
// What the browser pane does when the runtime reports that one of its processes failed: which
// kind of failure asks for what, the bounds that stop automatic recovery when it is not helping,
// the delays between the tries of a browser start, which document a queued reply still belongs
// to, and the address a new browser returns to. Decisions only, with the time passed in, so that
// BrowserPane (window/browser_pane.h) carries them out and the rules are tested without Windows.
//
//   RecoveryPolicy policy("https://panel.example/");
//   policy.onNavigationCompleted(true, "https://panel.example/orders");
//   policy.onProcessFailed(processFailedKindBrowserExited, now);  // Recovery::restartBrowser
//   policy.restartAddress();                                       // "https://panel.example/orders"
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace larkon {

// A point on a clock that only moves forward (a tick count), in milliseconds.
using Milliseconds = std::chrono::milliseconds;

// The runtime's failure kinds that call for something (COREWEBVIEW2_PROCESS_FAILED_KIND); the
// others (a frame's renderer, GPU, utility and the rest) the runtime recovers by itself.
inline constexpr int processFailedKindBrowserExited = 0;
inline constexpr int processFailedKindRendererExited = 1;
inline constexpr int processFailedKindRendererUnresponsive = 2;

enum class Recovery {
  none,              // nothing beyond the log line
  restartBrowser,    // a new environment, controller and web view in the same window
  reload,            // reload the current page
  askToReload,       // ask the operator whether to reload; answer with onAnswer
  giveUpOnPage,      // tell the operator that the panel cannot be recovered; the window stays
  giveUpOnBrowser,   // tell the operator, then end the program (browserFailures() for its line)
};

class RecoveryPolicy {
 public:
  static constexpr int maxRestarts = 3;
  static constexpr Milliseconds restartWindow{5 * 60 * 1000};
  static constexpr int maxReloads = 3;
  static constexpr Milliseconds reloadWindow{60 * 1000};
  static constexpr Milliseconds questionInterval{60 * 1000};

  // panelUrl: the start address; only addresses of its origin are returned to.
  explicit RecoveryPolicy(std::string panelUrl);

  // A failure of the given kind at `now`. A restart or reload it returns has begun: it counts
  // towards its bound and starts a new document. While the automatic reloads are spent, the first
  // failure that needs one gives up and later ones get none, until a reload is allowed again.
  [[nodiscard]] Recovery onProcessFailed(int kind, Milliseconds now);

  // The operator's answer to the question that askToReload opened: reload, giveUpOnPage or none.
  // An answer about a document that a restart or reload has replaced meanwhile is moot (none).
  // After a No, the page is not asked about again for questionInterval.
  [[nodiscard]] Recovery onAnswer(bool reload, Milliseconds now);

  // The wait before the next try of a browser start that has failed `failedTries` times (1, 2, 4
  // seconds), or nullopt once the tries are spent. The tries belong to one restart.
  [[nodiscard]] static std::optional<Milliseconds> retryDelay(int failedTries);

  // A finished navigation of the main frame: a successful one of the panel's origin is where a
  // new browser returns to.
  void onNavigationCompleted(bool success, std::string_view source);
  // The last address of the panel shown, else the start address.
  [[nodiscard]] const std::string& restartAddress() const;

  // The current document: a restart or reload the policy ordered starts a new one, and a reply
  // queued for an earlier document is dropped.
  [[nodiscard]] std::uint64_t document() const { return document_; }
  // The browser failures within restartWindow, the one that gave up included.
  [[nodiscard]] int browserFailures() const { return browserFailures_; }

 private:
  Recovery reloadOrGiveUp(Milliseconds now);

  std::string panelUrl_;
  std::string lastPanelAddress_;
  std::deque<Milliseconds> restarts_;
  std::deque<Milliseconds> reloads_;
  std::uint64_t document_ = 0;
  int browserFailures_ = 0;
  bool gaveUpOnPage_ = false;
  bool questionOpen_ = false;
  std::uint64_t questionDocument_ = 0;
  std::optional<Milliseconds> declinedAt_;  // the last No, for the document it was given in
  std::uint64_t declinedDocument_ = 0;
};

}  // namespace larkon
