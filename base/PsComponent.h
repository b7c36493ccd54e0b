// Component base of every network object: status reports through OnStatus, the work
// counters with their events, and the process-wide socket stack kept alive by its users.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TPsStack;

// Base of every component of the family (the platform's component base).
class TPsBaseComponent {
public:
  TPsBaseComponent() = default;
  virtual ~TPsBaseComponent() = default;
  TPsBaseComponent(const TPsBaseComponent&) = delete;
  TPsBaseComponent& operator=(const TPsBaseComponent&) = delete;
};

enum TPsStatus : uint8_t {
  hsResolving, hsConnecting, hsConnected, hsDisconnecting, hsDisconnected,
  hsStatusText, ftpTransfer, ftpReady, ftpAborted
};

enum TWorkMode : uint8_t { wmRead, wmWrite };

class TPsComponent;

// Keeps the shared socket stack alive while it lives, as every component does; for
// objects outside the component family that hold sockets.
class TPsStackUse {
public:
  TPsStackUse();
  ~TPsStackUse();
  TPsStackUse(const TPsStackUse&) = delete;
  TPsStackUse& operator=(const TPsStackUse&) = delete;
};

using TPsStatusEvent = std::function<void(TPsComponent* ASender, TPsStatus AStatus, const std::string& AStatusText)>;
using TPsWorkBeginEvent = std::function<void(TPsComponent* ASender, TWorkMode AWorkMode, int64_t AWorkCountMax)>;
using TPsWorkEvent = std::function<void(TPsComponent* ASender, TWorkMode AWorkMode, int64_t AWorkCount)>;
using TPsWorkEndEvent = std::function<void(TPsComponent* ASender, TWorkMode AWorkMode)>;

class TPsComponent : public TPsBaseComponent {
public:
  // Takes StackLock and counts this object among the stack's users, creating the shared
  // stack for the first one. Throws what the stack's creation throws.
  TPsComponent();
  ~TPsComponent() override;

  TPsStatusEvent OnStatus;
  TPsWorkBeginEvent OnWorkBegin;
  TPsWorkEvent OnWork;
  TPsWorkEndEvent OnWorkEnd;

  // Formats the status's text with the arguments (an empty list counts as one empty
  // text) and raises OnStatus; does nothing, not even formatting, without a handler.
  void ReportStatus(TPsStatus status, const std::vector<std::string>& arguments = {});

  // The local host name as the socket stack reports it (empty when it cannot tell).
  std::string LocalHostName();

  // Byte counts are 64-bit: a message may be larger than 2 GiB.
  virtual void StartWork(TWorkMode mode, int64_t expected);
  virtual void AddWork(TWorkMode mode, int64_t count);
  virtual void FinishWork(TWorkMode mode);

  int64_t WorkCount(TWorkMode mode) const { return Work[mode].Count; }
  int64_t WorkCountMax(TWorkMode mode) const { return Work[mode].CountMax; }
  int32_t WorkLevel(TWorkMode mode) const { return Work[mode].Level; }

  // The process-wide stack; valid while at least one component lives.
  static TPsStack& Stack();
  static int32_t StackUsers();

  // What creates the shared stack when the first component comes to life; an empty
  // factory restores the platform's stack. Affects the next creation only, so tests that
  // put a stack of their own beneath the components set it while no component lives.
  using TPsStackFactory = std::function<std::unique_ptr<TPsStack>()>;
  static void SetStackFactory(TPsStackFactory factory);

private:
  friend class TPsStackUse;
  static void AcquireStack();
  static void ReleaseStack() noexcept;

  struct TWorkCounters {
    int64_t Count = 0;
    int64_t CountMax = 0;
    int32_t Level = 0;
  };
  std::array<TWorkCounters, 2> Work{};

  static std::mutex StackLock;
  static int32_t StackUserCount;
  static TPsStack* SharedStack;
  static TPsStackFactory& StackFactory();
};

// printf-style "%s" and "%d" filled in order from the arguments; surplus arguments are
// ignored, missing ones give empty text, "%%" gives "%".
std::string FormatText(const std::string& format, const std::vector<std::string>& arguments);
