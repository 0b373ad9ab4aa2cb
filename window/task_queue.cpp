/*
 * Collects tasks under one mutex and hands them over as a whole batch to run unlocked.
 */
#include "window/task_queue.h"

namespace larkon {

void TaskQueue::append(Task task) {
  const std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

std::vector<Task> TaskQueue::takeAll() {
  std::vector<Task> taken;
  const std::lock_guard lock(mutex_);
  // Swapping buffers takes constant time, so posting threads wait only briefly, however long the
  // list.
  taken.swap(tasks_);
  return taken;
}

bool TaskQueue::empty() {
  const std::lock_guard lock(mutex_);
  return tasks_.empty();
}

void runTasks(std::vector<Task> tasks) {
  // An exception from one task skips the rest of the batch.
  for (Task& task : tasks) task();
}

}  // namespace larkon
