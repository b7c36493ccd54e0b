/*
 * Counts the users of one process-wide socket stack and carries the status and work reporting that
 * components share. Constructing a component or a TPsStackUse takes a share and destroying it
 * gives the share back; the first user creates the stack and the last deletes it, both under
 * StackLock. Work is counted per mode and may nest, so StartWork and FinishWork must come in
 * pairs, and only the outermost pair raises the begin and end events.
 */
#include "PsComponent.h"

#include "PsBaseTexts.h"
#include "PsStack.h"

#include <utility>

std::mutex TPsComponent::StackLock;
int32_t TPsComponent::StackUserCount = 0;
TPsStack* TPsComponent::SharedStack = nullptr;

std::string FormatText(const std::string& format, const std::vector<std::string>& arguments) {
  std::string out;
  out.reserve(format.size());
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A "%" at the very end has no conversion after it and is copied as it stands.
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    const char conversion = format[++i];
    if (conversion == '%') {
      out += '%';
    } else if (conversion == 's' || conversion == 'd') {
      // With "%s of %d" and the single argument "3" the result is "3 of ".
      if (next < arguments.size()) out += arguments[next];
      ++next;
    } else {
      out += '%';
      out += conversion;
    }
  }
  return out;
}

TPsComponent::TPsComponent() { AcquireStack(); }

TPsComponent::~TPsComponent() { ReleaseStack(); }

TPsStackUse::TPsStackUse() { TPsComponent::AcquireStack(); }

TPsStackUse::~TPsStackUse() { TPsComponent::ReleaseStack(); }

void TPsComponent::AcquireStack() {
  std::lock_guard<std::mutex> guard(StackLock);
  if (StackUserCount == 0) {
    TPsStackFactory& factory = StackFactory();
    SharedStack = (factory ? factory() : CreatePlatformStack()).release();
  }
  // Counted only after creation succeeded: if the factory throws, the count stays 0 and the next
  // user tries again.
  ++StackUserCount;
}

void TPsComponent::ReleaseStack() noexcept {
  std::lock_guard<std::mutex> guard(StackLock);
  if (--StackUserCount == 0) {
    delete SharedStack;
    SharedStack = nullptr;
  }
}

TPsStack& TPsComponent::Stack() { return *SharedStack; }

TPsComponent::TPsStackFactory& TPsComponent::StackFactory() {
  // A local static is built on first use, so components created during static initialisation find
  // it ready.
  static TPsStackFactory factory;
  return factory;
}

void TPsComponent::SetStackFactory(TPsStackFactory factory) {
  std::lock_guard<std::mutex> guard(StackLock);
  StackFactory() = std::move(factory);
}

int32_t TPsComponent::StackUsers() {
  std::lock_guard<std::mutex> guard(StackLock);
  return StackUserCount;
}

void TPsComponent::ReportStatus(TPsStatus status, const std::vector<std::string>& arguments) {
  if (!OnStatus) return;
  const std::string text = arguments.empty() ? FormatText(StatusText(status), {std::string()})
                                             : FormatText(StatusText(status), arguments);
  OnStatus(this, status, text);
}

std::string TPsComponent::LocalHostName() {
  std::string name;
  if (Stack().GetHostName(name) != 0) return std::string();
  return name;
}

void TPsComponent::StartWork(TWorkMode mode, int64_t expected) {
  TWorkCounters& w = Work[mode];
  // A nested start keeps the outer totals: after starts of 100 and then 40, AddWork(40) reports 40
  // and the maximum remains 100.
  if (++w.Level == 1) {
    w.CountMax = expected;
    w.Count = 0;
    if (OnWorkBegin) OnWorkBegin(this, mode, expected);
  }
}

void TPsComponent::AddWork(TWorkMode mode, int64_t count) {
  TWorkCounters& w = Work[mode];
  // Bytes that pass outside a started piece of work are not counted.
  if (w.Level <= 0) return;
  w.Count += count;
  if (OnWork) OnWork(this, mode, w.Count);
}

void TPsComponent::FinishWork(TWorkMode mode) {
  TWorkCounters& w = Work[mode];
  // The end event comes before the level drops, so its handler still sees level 1. Count and
  // CountMax stay readable until the next outermost start.
  if (w.Level == 1 && OnWorkEnd) OnWorkEnd(this, mode);
  --w.Level;
}
