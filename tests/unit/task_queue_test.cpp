/*
 * Queued closures are checked to come back from takeAll as one batch in the order of their
 * appends, and runTasks runs that batch on the calling thread. takeAll leaves the queue empty, so
 * whatever is appended afterwards belongs to a later batch.
 */
#include "window/task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace larkon {
namespace {

TEST(TaskQueue, TakesEverythingQueuedInOrderAndLeavesItEmpty) {
  TaskQueue queue;
  std::vector<int> ran;
  queue.append([&] { ran.push_back(1); });
  queue.append([&] { ran.push_back(2); });
  runTasks(queue.takeAll());
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(queue.takeAll().empty());
}

TEST(TaskQueue, ATaskPostedByARunningTaskWaitsForTheNextBatch) {
  TaskQueue queue;
  std::vector<int> ran;
  queue.append([&] {
    ran.push_back(1);
    queue.append([&] { ran.push_back(3); });
  });
  queue.append([&] { ran.push_back(2); });
  runTasks(queue.takeAll());
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  runTasks(queue.takeAll());
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// With AddressSanitizer this also catches a vector that is swapped out while a post appends to it.
TEST(TaskQueue, PostsFromManyThreadsAreNeitherLostNorDuplicatedAndKeepEachThreadsOrder) {
  TaskQueue queue;
  constexpr std::size_t threads = 4, perThread = 2000;
  std::vector<std::vector<std::size_t>> seen(threads);
  // Counts posters still appending. A poster lowers it only after its last append, so zero means
  // nothing more will be queued.
  std::atomic<std::size_t> running{threads};
  std::vector<std::thread> posters;
  for (std::size_t t = 0; t < threads; ++t) {
    posters.emplace_back([&, t] {
      for (std::size_t i = 0; i < perThread; ++i) queue.append([&seen, t, i] { seen[t].push_back(i); });
      --running;
    });
  }
  while (running > 0) runTasks(queue.takeAll());
  for (std::thread& poster : posters) poster.join();
  // The loop may see zero right after a takeAll that missed the final appends, so one more batch
  // is drained before counting.
  runTasks(queue.takeAll());
  for (std::size_t t = 0; t < threads; ++t) {
    ASSERT_EQ(seen[t].size(), perThread);
    for (std::size_t i = 0; i < perThread; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

}  // namespace
}  // namespace larkon
