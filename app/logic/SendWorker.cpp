/*
 * Runs one send's body on its own thread and settles the race between cancelling and committing.
 * Both swap the phase atomically from spCancellable, so at most one of them wins. Lock guards the
 * kept tasks and BodyDone, and Changed announces changes to either. Join must follow a Start
 * before the next one.
 */
#include "SendWorker.h"

#include "PsStack.h"

TSendWorker::TSendWorker(std::function<void(TTask)> post) : PostToView(std::move(post)) {}

TSendWorker::~TSendWorker() {
  if (!Running()) return;
  Abandon();
  Thread.join();
}

void TSendWorker::Start(std::unique_ptr<TPsWakeup> wakeup, TTask body) {
  CancelWakeup = std::move(wakeup);
  {
    const std::lock_guard<std::mutex> hold(Lock);
    // Cleared before the thread exists, or WaitBodyDone could report the previous run's end.
    BodyDone = false;
  }
  CurrentPhase.store(TSendPhase::spCancellable);
  Thread = std::thread([this, body = std::move(body)] {
    body();
    const std::lock_guard<std::mutex> hold(Lock);
    BodyDone = true;
    Changed.notify_all();
  });
}

bool TSendWorker::RequestCancel() {
  TSendPhase expected = TSendPhase::spCancellable;
  if (!CurrentPhase.compare_exchange_strong(expected, TSendPhase::spCancelled)) return false;
  CancelWakeup->Signal();
  return true;
}

void TSendWorker::Abandon() {
  // RequestCancel signals only when it wins the phase change; otherwise the waits are woken here.
  if (RequestCancel() || CancelWakeup == nullptr) return;
  CancelWakeup->Signal();
}

bool TSendWorker::Commit() {
  TSendPhase expected = TSendPhase::spCancellable;
  return CurrentPhase.compare_exchange_strong(expected, TSendPhase::spCommitted);
}

void TSendWorker::Post(TTask task) {
  if (PostToView) {
    PostToView(std::move(task));
    return;
  }
  const std::lock_guard<std::mutex> hold(Lock);
  Kept.push_back(std::move(task));
  Changed.notify_all();
}

void TSendWorker::RunTasksUntil(const std::function<bool()>& stop) {
  for (;;) {
    TTask task;
    {
      std::unique_lock<std::mutex> hold(Lock);
      // Only a task ends this wait, not the body's return, so the body's last task must make
      // stop() true.
      Changed.wait(hold, [this] { return !Kept.empty(); });
      task = std::move(Kept.front());
      Kept.pop_front();
    }
    // Runs outside the lock, so the task may itself call Post.
    task();
    if (stop()) return;
  }
}

bool TSendWorker::WaitBodyDone(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> hold(Lock);
  return Changed.wait_for(hold, bound, [this] { return BodyDone; });
}

void TSendWorker::Join() {
  if (Thread.joinable()) Thread.join();
  CurrentPhase.store(TSendPhase::spIdle);
  CancelWakeup.reset();
}
