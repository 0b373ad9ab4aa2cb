/*
 * Decides how to recover from failed processes by counting recent restarts and reloads in two
 * separate sliding windows. Reloads after a renderer exit and those the operator agrees to both go
 * through reloadOrGiveUp, so they share one bound. Each ordered restart or reload advances
 * document_, which exposes an open question or an earlier No as belonging to a replaced page.
 * Times must not run backwards, since expired entries are dropped from the front only.
 */
#include "window/recovery_policy.h"

#include <utility>

#include "window/origin.h"

namespace larkon {

namespace {

// Drops the times that lie `window` or more before `now`: what is left lies within it.
void keepWithin(std::deque<Milliseconds>& times, Milliseconds window, Milliseconds now) {
  while (!times.empty() && now - times.front() >= window) times.pop_front();
}

}  // namespace

RecoveryPolicy::RecoveryPolicy(std::string panelUrl) : panelUrl_(std::move(panelUrl)) {}

Recovery RecoveryPolicy::onProcessFailed(int kind, Milliseconds now) {
  switch (kind) {
    case processFailedKindBrowserExited:
      keepWithin(restarts_, restartWindow, now);
      if (restarts_.size() >= static_cast<std::size_t>(maxRestarts)) {
        // The failure that gives up is not stored, hence the added one: after restarts at 0, 60
        // and 120 seconds, a failure at 200 reports 4, while one at 300 finds the first expired
        // and restarts.
        browserFailures_ = static_cast<int>(restarts_.size()) + 1;
        return Recovery::giveUpOnBrowser;
      }
      restarts_.push_back(now);
      ++document_;
      return Recovery::restartBrowser;
    case processFailedKindRendererExited:
      return reloadOrGiveUp(now);
    case processFailedKindRendererUnresponsive: {
      // The runtime repeats the event every few seconds while the page does not answer, also
      // while the question is on screen.
      if (questionOpen_) return Recovery::none;
      if (declinedAt_ && declinedDocument_ == document_ && now - *declinedAt_ < questionInterval) {
        return Recovery::none;
      }
      keepWithin(reloads_, reloadWindow, now);
      // A Yes could not be carried out.
      if (reloads_.size() >= static_cast<std::size_t>(maxReloads)) return reloadOrGiveUp(now);
      questionOpen_ = true;
      questionDocument_ = document_;
      return Recovery::askToReload;
    }
    default:
      return Recovery::none;
  }
}

Recovery RecoveryPolicy::onAnswer(bool reload, Milliseconds now) {
  if (!questionOpen_) return Recovery::none;
  questionOpen_ = false;
  // The browser may have been restarted while the question was open; the answer then only closes
  // it.
  if (questionDocument_ != document_) return Recovery::none;
  if (reload) return reloadOrGiveUp(now);
  declinedAt_ = now;
  declinedDocument_ = document_;
  return Recovery::none;
}

Recovery RecoveryPolicy::reloadOrGiveUp(Milliseconds now) {
  keepWithin(reloads_, reloadWindow, now);
  if (reloads_.size() >= static_cast<std::size_t>(maxReloads)) {
    if (gaveUpOnPage_) return Recovery::none;
    gaveUpOnPage_ = true;
    return Recovery::giveUpOnPage;
  }
  // Re-arms the notice, so reaching the bound again tells the operator again.
  gaveUpOnPage_ = false;
  reloads_.push_back(now);
  ++document_;
  return Recovery::reload;
}

std::optional<Milliseconds> RecoveryPolicy::retryDelay(int failedTries) {
  if (failedTries < 1 || failedTries > 3) return std::nullopt;
  return Milliseconds(1000 << (failedTries - 1));
}

void RecoveryPolicy::onNavigationCompleted(bool success, std::string_view source) {
  if (success && sameOrigin(source, panelUrl_)) lastPanelAddress_ = source;
}

const std::string& RecoveryPolicy::restartAddress() const {
  return lastPanelAddress_.empty() ? panelUrl_ : lastPanelAddress_;
}

}  // namespace larkon
