#pragma once
// The UI thread's first-in-first-out list of tasks. Any thread may post; the UI thread takes the
// whole list at once and runs it with the lock released, so a running task may post again.
#include <functional>
#include <mutex>
#include <vector>

namespace larkon {

using Task = std::function<void()>;

class TaskQueue {
 public:
  // Appends the task; the caller then wakes the UI thread.
  void append(Task task);

  // Takes every task queued so far, leaving the queue empty.
  [[nodiscard]] std::vector<Task> takeAll();

  [[nodiscard]] bool empty();

 private:
  std::mutex mutex_;
  std::vector<Task> tasks_;
};

// Runs a batch taken from the queue, in the order in which the tasks were queued.
void runTasks(std::vector<Task> tasks);

}  // namespace larkon
