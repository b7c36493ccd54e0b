// A point in time by which a whole exchange (one reply, one write) must be done, so that a
// peer sending a byte at a time, or blank lines without end, cannot stretch the wait.
#pragma once

#include "PsStack.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

class TPsDeadline {
public:
  // No limit.
  TPsDeadline() = default;
  // timeoutMs from now; 0 or less: no limit.
  static TPsDeadline In(int32_t timeoutMs) {
    TPsDeadline deadline;
    if (timeoutMs > 0) {
      deadline.Limited = true;
      deadline.End = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    return deadline;
  }

  // timeoutMs from now as the socket waits take it: WaitForever is no limit, 0 (or less)
  // has passed already, so a wait only looks.
  static TPsDeadline Within(int32_t timeoutMs) {
    if (timeoutMs == WaitForever) return {};
    TPsDeadline deadline;
    deadline.Limited = true;
    deadline.End = Clock::now() + std::chrono::milliseconds(std::max<int32_t>(timeoutMs, 0));
    return deadline;
  }

  bool IsLimited() const { return Limited; }
  bool Passed() const { return Limited && Clock::now() >= End; }
  // The milliseconds left (0 once passed), or WaitForever without a limit.
  int32_t RemainingMs() const {
    if (!Limited) return WaitForever;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(End - Clock::now()).count();
    return static_cast<int32_t>(std::max<int64_t>(left, 0));
  }

private:
  using Clock = std::chrono::steady_clock;
  bool Limited = false;
  Clock::time_point End{};
};
