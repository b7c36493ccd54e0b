// The thread one send runs on, its cancel and its phase. The window's thread starts the
// send and asks for the cancel; the worker runs the send's body, waits where the
// connection waits, and hands everything the window shows back as tasks (through the
// view's queue, or a queue of its own that the starting thread runs while it waits).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TPsWakeup;

// Where a send stands, as the window shows it.
enum class TSendPhase : uint8_t {
  spIdle,         // no send runs: fields and the send command enabled
  spCancellable,  // a send runs and may be cancelled ("İptal")
  spCommitted,    // the end mark is out: the message may be delivered, no cancel offered
  spCancelled     // a cancel was asked; the send is ending
};

class TSendWorker {
public:
  using TTask = std::function<void()>;
  // post hands a task to the window's thread; empty: the worker keeps the tasks for
  // RunTasksUntilIdle.
  explicit TSendWorker(std::function<void(TTask)> post = {});
  // Cancels and waits for a worker still running.
  ~TSendWorker();
  TSendWorker(const TSendWorker&) = delete;
  TSendWorker& operator=(const TSendWorker&) = delete;

  // Only while idle.
  void SetPost(std::function<void(TTask)> post) { PostToView = std::move(post); }
  // Starts body on a new thread in spCancellable; the wake-up is the one the connection's
  // waits watch. Only while idle. Throws EPsSocketError when no wake-up can be made.
  void Start(std::unique_ptr<TPsWakeup> wakeup, TTask body);
  TPsWakeup* Wakeup() const { return CancelWakeup.get(); }

  // Any thread. spCancellable -> spCancelled and the connection's waits end at once;
  // false in any other phase (after the end mark the message may already be delivered).
  bool RequestCancel();
  // Any thread: ends the waits whatever the phase (the window is closing).
  void Abandon();
  // The worker, before the end mark: spCancellable -> spCommitted; false when cancelled.
  bool Commit();
  TSendPhase Phase() const { return CurrentPhase.load(); }
  bool Running() const { return Thread.joinable(); }
  // No view queue: the starting thread runs the tasks (RunTasksUntil).
  bool KeepsTasks() const { return !PostToView; }

  // Any thread: the task runs on the window's thread, after those handed over before it.
  void Post(TTask task);
  // Without a view queue: runs the kept tasks on the calling thread until stop() is true
  // after one of them.
  void RunTasksUntil(const std::function<bool()>& stop);

  // The worker's body has returned (its tasks may still wait to run).
  bool WaitBodyDone(std::chrono::milliseconds bound);
  // Joins the thread and goes back to spIdle.
  void Join();

private:
  std::function<void(TTask)> PostToView;
  std::unique_ptr<TPsWakeup> CancelWakeup;
  std::atomic<TSendPhase> CurrentPhase{TSendPhase::spIdle};
  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<TTask> Kept;
  bool BodyDone = false;
  std::thread Thread;
};
