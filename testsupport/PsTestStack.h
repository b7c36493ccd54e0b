// A socket stack for tests: every call goes to the platform's stack, except that host
// names are looked up in a table of the test's own (deterministic, no resolver needed),
// sends can be cut short, the next receive or send can be made to fail with a code, and
// the bytes sent while the TCP no-delay option is on are kept.
//
//   TScopedTestStack stack({{"mail.test", {127, 0, 0, 1}}});   // before any component
//   TPsTCPClient client; ...                                    // uses it
//   stack->MaxSendBytes = 7;
#pragma once

#include "PsComponent.h"
#include "PsStack.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace pstest {

class TTestStack : public TPsStack {
public:
  explicit TTestStack(std::map<std::string, TPsInAddr> names)
      : Inner(CreatePlatformStack()), Names(std::move(names)) {}

  // Resolver code for a name missing from the table.
  std::atomic<int32_t> UnknownNameError{11001};
  // Above 0: no send passes more bytes than this.
  std::atomic<int32_t> MaxSendBytes{0};
  // Non-zero: the next receive (send) fails with this code instead of running.
  std::atomic<int32_t> FailNextRecv{0};
  std::atomic<int32_t> FailNextSend{0};
  // Non-zero: the next socket creation (connect) fails with this code.
  std::atomic<int32_t> FailNextSocket{0};
  std::atomic<int32_t> FailNextConnect{0};
  // Non-zero: the next send while the no-delay option is on fails with this code.
  std::atomic<int32_t> FailNextSendAtOnce{0};
  // Whether the no-delay option (Nagle's algorithm off) is on, as last set.
  std::atomic<bool> NoDelay{false};
  std::atomic<int32_t> LookupCalls{0};
  std::atomic<int32_t> SendCalls{0};
  std::atomic<int32_t> RecvCalls{0};
  // Bytes the receives have returned, so far.
  std::atomic<int64_t> ReceivedBytes{0};

  TPsSocket Socket(int family, int type, int protocol) override {
    if (const int32_t code = FailNextSocket.exchange(0)) {
      Fail(code);
      return PsInvalidSocket;
    }
    return Pass(Inner->Socket(family, type, protocol));
  }
  int Bind(TPsSocket s, const TPsInAddr& a, uint16_t p) override { return Pass(Inner->Bind(s, a, p)); }
  int Connect(TPsSocket s, const TPsInAddr& a, uint16_t p) override {
    if (const int32_t code = FailNextConnect.exchange(0)) return Fail(code);
    return Pass(Inner->Connect(s, a, p));
  }
  int GetSockName(TPsSocket s, TPsInAddr& a, uint16_t& p) override { return Pass(Inner->GetSockName(s, a, p)); }
  int GetPeerName(TPsSocket s, TPsInAddr& a, uint16_t& p) override { return Pass(Inner->GetPeerName(s, a, p)); }
  int Recv(TPsSocket s, void* buffer, int length, int flags) override {
    ++RecvCalls;
    if (const int32_t code = FailNextRecv.exchange(0)) return Fail(code);
    const int received = Inner->Recv(s, buffer, length, flags);
    if (received > 0) ReceivedBytes += received;
    return Pass(received);
  }
  int Send(TPsSocket s, const void* buffer, int length, int flags) override {
    ++SendCalls;
    if (const int32_t code = FailNextSend.exchange(0)) return Fail(code);
    if (NoDelay) {
      if (const int32_t code = FailNextSendAtOnce.exchange(0)) return Fail(code);
    }
    const int32_t cap = MaxSendBytes.load();
    const int sent = Inner->Send(s, buffer, cap > 0 && length > cap ? cap : length, flags);
    if (NoDelay && sent > 0) {
      const std::lock_guard<std::mutex> hold(SentLock);
      SentWithNoDelay.append(static_cast<const char*>(buffer), static_cast<size_t>(sent));
    }
    return Pass(sent);
  }
  // The bytes sent while the no-delay option was on.
  std::string SentAtOnce() {
    const std::lock_guard<std::mutex> hold(SentLock);
    return SentWithNoDelay;
  }
  int Select(TPsSocket s, int32_t timeoutMs) override { return Pass(Inner->Select(s, timeoutMs)); }
  int SelectWritable(TPsSocket s, int32_t timeoutMs) override { return Pass(Inner->SelectWritable(s, timeoutMs)); }
  int SetSockOpt(TPsSocket s, int level, int option, const void* value, int length) override {
    const int result = Inner->SetSockOpt(s, level, option, value, length);
    if (result == 0 && level == PsIpProtoTcp && option == PsTcpNoDelay && length == sizeof(int32_t)) {
      NoDelay = *static_cast<const int32_t*>(value) != 0;
    }
    return Pass(result);
  }
  int GetSockOpt(TPsSocket s, int level, int option, void* value, int& length) override {
    return Pass(Inner->GetSockOpt(s, level, option, value, length));
  }
  int Shutdown(TPsSocket s, int how) override { return Pass(Inner->Shutdown(s, how)); }
  int CloseSocket(TPsSocket s) override { return Pass(Inner->CloseSocket(s)); }
  int GetHostName(std::string& name) override { return Pass(Inner->GetHostName(name)); }
  bool LookupHostAddress(const std::string& name, TPsInAddr& address) override {
    ++LookupCalls;
    const auto found = Names.find(name);
    if (found == Names.end()) {
      Override = UnknownNameError.load();
      return false;
    }
    Override = 0;
    address = found->second;
    return true;
  }
  int32_t PlatformLastError() override { return Override != 0 ? Override : Inner->PlatformLastError(); }
  std::unique_ptr<TPsWakeup> CreateWakeup() override { return Inner->CreateWakeup(); }
  int ConnectCancellable(TPsSocket s, const TPsInAddr& a, uint16_t p, TPsWakeup& cancel) override {
    if (const int32_t code = FailNextConnect.exchange(0)) return Fail(code);
    return Pass(Inner->ConnectCancellable(s, a, p, cancel));
  }
  int SelectCancellable(TPsSocket s, bool writable, int32_t timeoutMs, TPsWakeup& cancel) override {
    return Pass(Inner->SelectCancellable(s, writable, timeoutMs, cancel));
  }

private:
  template <typename T>
  T Pass(T result) {
    Override = 0;
    return result;
  }
  int Fail(int32_t code) {
    Override = code;
    return -1;
  }

  std::unique_ptr<TPsStack> Inner;
  std::map<std::string, TPsInAddr> Names;
  std::mutex SentLock;
  std::string SentWithNoDelay;
  static inline thread_local int32_t Override = 0;
};

// Puts a TTestStack beneath the components created during its lifetime. Create it while
// no component lives (the stack is made with the first one).
class TScopedTestStack {
public:
  explicit TScopedTestStack(std::map<std::string, TPsInAddr> names = {}) {
    if (TPsComponent::StackUsers() != 0) throw std::logic_error("components alive: the stack cannot change");
    TPsComponent::SetStackFactory([this, names] {
      auto stack = std::make_unique<TTestStack>(names);
      Current = stack.get();
      return stack;
    });
    Keeper = std::make_unique<TPsStackUse>();
  }
  ~TScopedTestStack() {
    Keeper.reset();
    TPsComponent::SetStackFactory(nullptr);
  }
  TScopedTestStack(const TScopedTestStack&) = delete;
  TScopedTestStack& operator=(const TScopedTestStack&) = delete;

  TTestStack* operator->() const { return Current; }
  TTestStack& operator*() const { return *Current; }

private:
  TTestStack* Current = nullptr;
  std::unique_ptr<TPsStackUse> Keeper;  // holds the test stack for the scope's lifetime
};

}  // namespace pstest
