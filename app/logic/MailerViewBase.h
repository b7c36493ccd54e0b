// What every view of the main window does alike behind the view interface, whatever its
// toolkit: the memos' lines counted from their text, the click of the hidden staging button
// that carries the staging routine's failure past the toolkit, the queue that hands the
// send's tasks to the window's thread, and closing the window, which stays open once when
// the settings cannot be saved.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "MailerView.h"

class TMailerForm;

class TMailerViewBase : public TMailerView {
public:
  // Body's lines joined with CR LF; Memo2's lines, counted as the Windows memo counts them.
  std::string BodyText() final;
  int32_t BlindCopyLineCount() final;
  std::string BlindCopyLine(int32_t index) final;
  // Presses BitBtn1 through the toolkit; a failure of the staging routine is thrown here.
  void ClickStagingButton() final;
  // Any thread, never waits: the task joins the view's own queue and the toolkit is asked to
  // wake the window's thread, which runs it with the others in order (RunQueuedTasks). The
  // queue's lock, not the toolkit's, orders what the worker hands over before what the
  // window reads.
  std::function<void(TSendWorker::TTask)> WindowThreadQueue() final;

protected:
  // The whole text of a memo (Body or Memo2) in UTF-8, its lines ended as the
  // toolkit ends them.
  virtual std::string MemoText(TMailerField memo) = 0;
  // The toolkit's click of BitBtn1, whose handler calls StagingButtonClicked.
  virtual void PressStagingButton() = 0;
  // Any thread: the toolkit calls RunQueuedTasks on the window's thread soon (a queued call,
  // a posted message). A wake-up that comes after the window is gone is dropped.
  virtual void WakeWindowThread() = 0;

  // The window's thread: runs the tasks queued so far, in the order they came; a failure
  // goes to the error report and the next task runs.
  void RunQueuedTasks();

  // The click handler of BitBtn1: runs the form's staging routine, keeping a failure for
  // ClickStagingButton to throw again (no exception may unwind through the toolkit).
  void StagingButtonClicked(TMailerForm& form);

  // Runs the form's FormClose; a failure goes to the error report. True when the window may
  // close: the settings were saved, or this is the second failure in a row. So the window
  // stays open the first time, nothing typed is lost and the user can retry, but the user
  // is never locked in.
  bool ClosingAllowed(TMailerForm& form);

private:
  std::vector<std::string> MemoLines(TMailerField memo);

  std::exception_ptr StagingFailure;
  // The base outlives the view's form, whose worker may still hand tasks over while it ends.
  std::mutex QueueLock;
  std::deque<TSendWorker::TTask> Queue;
  bool SaveFailed = false;
};
