#include "MailerViewBase.h"

#include <utility>

#include "MailerForm.h"
#include "MailerText.h"
#include "UnhandledFailure.h"

std::vector<std::string> TMailerViewBase::MemoLines(TMailerField memo) { return SplitLines(MemoText(memo)); }

std::string TMailerViewBase::BodyText() { return JoinLines(MemoLines(TMailerField::Body), "\r\n"); }

int32_t TMailerViewBase::BlindCopyLineCount() { return static_cast<int32_t>(MemoLines(TMailerField::Memo2).size()); }

std::string TMailerViewBase::BlindCopyLine(int32_t index) {
  const std::vector<std::string> lines = MemoLines(TMailerField::Memo2);
  return index >= 0 && static_cast<size_t>(index) < lines.size() ? lines[static_cast<size_t>(index)] : std::string();
}

void TMailerViewBase::ClickStagingButton() {
  StagingFailure = nullptr;
  PressStagingButton();
  if (StagingFailure) std::rethrow_exception(std::exchange(StagingFailure, nullptr));
}

void TMailerViewBase::StagingButtonClicked(TMailerForm& form) {
  try {
    form.BitBtn1Click();
  } catch (...) {
    StagingFailure = std::current_exception();
  }
}

std::function<void(TSendWorker::TTask)> TMailerViewBase::WindowThreadQueue() {
  return [this](TSendWorker::TTask task) {
    {
      const std::lock_guard<std::mutex> hold(QueueLock);
      Queue.push_back(std::move(task));
    }
    WakeWindowThread();
  };
}

void TMailerViewBase::RunQueuedTasks() {
  for (;;) {
    TSendWorker::TTask task;
    {
      const std::lock_guard<std::mutex> hold(QueueLock);
      if (Queue.empty()) return;
      task = std::move(Queue.front());
      Queue.pop_front();
    }
    RunReporting(task);
  }
}

bool TMailerViewBase::ClosingAllowed(TMailerForm& form) {
  bool saved = false;
  RunReporting([&] {
    form.FormClose();
    saved = true;
  });
  const bool allowed = saved || SaveFailed;
  SaveFailed = !saved;
  return allowed;
}
