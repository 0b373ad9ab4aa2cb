#include "window/recovery_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace larkon {
namespace {

constexpr char panel[] = "https://panel.larkon.example/";

using std::chrono::seconds;

// One thing that happens to the policy: a failure of `kind`, or else the operator's answer.
struct Step {
  Milliseconds at;
  std::optional<int> kind;
  bool yes = false;  // the answer, for a step without a kind
  Recovery expected;
};

Step failure(Milliseconds at, int kind, Recovery expected) { return {at, kind, false, expected}; }
Step answer(Milliseconds at, bool yes, Recovery expected) { return {at, std::nullopt, yes, expected}; }

struct Story {
  const char* name;
  std::vector<Step> steps;
};

constexpr int browser = processFailedKindBrowserExited;
constexpr int renderer = processFailedKindRendererExited;
constexpr int unresponsive = processFailedKindRendererUnresponsive;
constexpr Milliseconds ms(long long count) { return Milliseconds(count); }

TEST(RecoveryPolicy, Stories) {
  using enum Recovery;
  const Story stories[] = {
      {"each kind",
       {failure(ms(0), browser, restartBrowser), failure(ms(1), renderer, reload),
        failure(ms(2), unresponsive, askToReload), failure(ms(3), 3, none), failure(ms(4), 4, none),
        failure(ms(5), 6, none), failure(ms(6), 9, none), failure(ms(7), 42, none),
        failure(ms(8), -1, none)}},
      {"a fourth browser failure within five minutes gives up",
       {failure(ms(0), browser, restartBrowser), failure(seconds(100), browser, restartBrowser),
        failure(seconds(299), browser, restartBrowser), failure(ms(299'999), browser, giveUpOnBrowser)}},
      {"the five minutes slide",
       {failure(ms(0), browser, restartBrowser), failure(seconds(100), browser, restartBrowser),
        failure(seconds(200), browser, restartBrowser), failure(seconds(300), browser, restartBrowser),
        failure(seconds(399), browser, giveUpOnBrowser)}},
      {"a fourth renderer failure within a minute gives up once, until a reload is allowed again",
       {failure(ms(0), renderer, reload), failure(seconds(1), renderer, reload),
        failure(seconds(2), renderer, reload), failure(seconds(3), renderer, giveUpOnPage),
        failure(seconds(4), renderer, none), failure(seconds(59), renderer, none),
        failure(seconds(60), renderer, reload), failure(ms(60'500), renderer, giveUpOnPage)}},
      {"the operator's Yes counts as a reload",
       {failure(ms(0), unresponsive, askToReload), answer(seconds(1), true, reload),
        failure(seconds(2), renderer, reload), failure(seconds(3), renderer, reload),
        failure(seconds(4), renderer, giveUpOnPage)}},
      {"one question at a time, and after a No none for a minute",
       {failure(ms(0), unresponsive, askToReload), failure(seconds(5), unresponsive, none),
        failure(seconds(90), unresponsive, none), answer(seconds(100), false, none),
        failure(seconds(105), unresponsive, none), failure(ms(159'999), unresponsive, none),
        failure(seconds(160), unresponsive, askToReload)}},
      {"a reload makes a new page, which is asked about at once",
       {failure(ms(0), unresponsive, askToReload), answer(seconds(1), false, none),
        failure(seconds(2), renderer, reload), failure(seconds(3), unresponsive, askToReload)}},
      {"an answer about a page that a restart replaced is moot",
       {failure(ms(0), unresponsive, askToReload), failure(seconds(1), browser, restartBrowser),
        answer(seconds(2), true, none), failure(seconds(3), unresponsive, askToReload)}},
      {"an answer with no question open is nothing",
       {answer(ms(0), true, none), answer(ms(1), false, none)}},
      {"with the reloads spent, an unresponsive page gives up rather than asks",
       {failure(ms(0), renderer, reload), failure(ms(1), renderer, reload),
        failure(ms(2), renderer, reload), failure(ms(3), unresponsive, giveUpOnPage),
        failure(ms(4), unresponsive, none)}},
      {"an answer about a page that a reload replaced is moot",
       {failure(ms(0), unresponsive, askToReload), failure(ms(1), renderer, reload),
        answer(ms(2), true, none), failure(ms(3), renderer, reload),
        failure(ms(4), renderer, reload), failure(ms(5), renderer, giveUpOnPage)}},
      {"restarts and reloads have bounds of their own",
       {failure(ms(0), renderer, reload), failure(ms(1), renderer, reload),
        failure(ms(2), renderer, reload), failure(ms(3), browser, restartBrowser),
        failure(ms(4), browser, restartBrowser), failure(ms(5), browser, restartBrowser),
        failure(ms(6), renderer, giveUpOnPage), failure(ms(7), browser, giveUpOnBrowser)}},
  };
  for (const Story& story : stories) {
    SCOPED_TRACE(story.name);
    RecoveryPolicy policy(panel);
    for (size_t index = 0; index < story.steps.size(); ++index) {
      SCOPED_TRACE("step " + std::to_string(index + 1));
      const Step& step = story.steps[index];
      const Recovery got =
          step.kind ? policy.onProcessFailed(*step.kind, step.at) : policy.onAnswer(step.yes, step.at);
      EXPECT_EQ(got, step.expected);
    }
  }
}

TEST(RecoveryPolicy, TheFatalLineCountsTheFailuresWithinFiveMinutes) {
  RecoveryPolicy policy(panel);
  for (int failure = 0; failure < 3; ++failure) {
    ASSERT_EQ(policy.onProcessFailed(browser, seconds(failure)), Recovery::restartBrowser);
  }
  ASSERT_EQ(policy.onProcessFailed(browser, seconds(10)), Recovery::giveUpOnBrowser);
  EXPECT_EQ(policy.browserFailures(), 4);
}

TEST(RecoveryPolicy, OnlyARestartOrReloadItOrdersStartsANewDocument) {
  RecoveryPolicy policy(panel);
  std::uint64_t document = policy.document();
  const auto expectNewDocument = [&](bool expected) {
    EXPECT_EQ(policy.document() != document, expected);
    document = policy.document();
  };
  static_cast<void>(policy.onProcessFailed(unresponsive, ms(0)));  // the question
  expectNewDocument(false);
  static_cast<void>(policy.onAnswer(false, ms(1)));
  expectNewDocument(false);
  static_cast<void>(policy.onProcessFailed(6, ms(2)));
  expectNewDocument(false);
  static_cast<void>(policy.onProcessFailed(renderer, ms(3)));
  expectNewDocument(true);
  static_cast<void>(policy.onProcessFailed(browser, ms(4)));
  expectNewDocument(true);
  static_cast<void>(policy.onProcessFailed(unresponsive, ms(5)));
  static_cast<void>(policy.onAnswer(true, ms(6)));
  expectNewDocument(true);
  static_cast<void>(policy.onProcessFailed(renderer, ms(7)));
  expectNewDocument(true);
  ASSERT_EQ(policy.onProcessFailed(renderer, ms(8)), Recovery::giveUpOnPage);
  expectNewDocument(false);
}

TEST(RecoveryPolicy, RetriesOfABrowserStartWaitOneTwoAndFourSeconds) {
  const std::pair<int, std::optional<Milliseconds>> cases[] = {
      {0, std::nullopt}, {1, seconds(1)}, {2, seconds(2)}, {3, seconds(4)}, {4, std::nullopt},
  };
  for (const auto& [failedTries, delay] : cases) {
    SCOPED_TRACE(failedTries);
    EXPECT_EQ(RecoveryPolicy::retryDelay(failedTries), delay);
  }
}

TEST(RecoveryPolicy, ANewBrowserReturnsToTheLastPanelAddressShown) {
  struct Navigation {
    bool success;
    const char* source;
    const char* restartAddress;
  };
  const Navigation navigations[] = {
      {false, "https://panel.larkon.example/orders", panel},
      {true, "https://panel.larkon.example/orders", "https://panel.larkon.example/orders"},
      {true, "https://evil.example/", "https://panel.larkon.example/orders"},
      {true, "about:blank", "https://panel.larkon.example/orders"},
      {true, "http://panel.larkon.example/stock", "https://panel.larkon.example/orders"},
      {false, "https://panel.larkon.example/stock", "https://panel.larkon.example/orders"},
      {true, "HTTPS://Panel.Larkon.Example/stock?id=7", "HTTPS://Panel.Larkon.Example/stock?id=7"},
  };
  RecoveryPolicy policy(panel);
  EXPECT_EQ(policy.restartAddress(), panel);
  for (const Navigation& navigation : navigations) {
    SCOPED_TRACE(navigation.source);
    policy.onNavigationCompleted(navigation.success, navigation.source);
    EXPECT_EQ(policy.restartAddress(), navigation.restartAddress);
  }
}

}  // namespace
}  // namespace larkon
