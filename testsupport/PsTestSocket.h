// The platform seam of the test peers: loopback TCP sockets, waits bounded in time that a
// stop signal ends early, and the few socket calls the peers make. Each platform implements
// it in platform/<name>/testsupport/. Failures of set-up calls throw std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace pstest::net {

using TRawSocket = intptr_t;
inline constexpr TRawSocket NoSocket = -1;

void CloseSocket(TRawSocket s);

// An owned socket, closed with the object.
class TSocket {
public:
  TSocket() = default;
  explicit TSocket(TRawSocket s) : Raw(s) {}
  ~TSocket() { Reset(); }
  TSocket(TSocket&& o) noexcept : Raw(o.Release()) {}
  TSocket& operator=(TSocket&& o) noexcept {
    if (this != &o) {
      Reset();
      Raw = o.Release();
    }
    return *this;
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  TRawSocket Get() const { return Raw; }
  TRawSocket Release() { return std::exchange(Raw, NoSocket); }
  void Reset() {
    if (Raw != NoSocket) CloseSocket(Raw);
    Raw = NoSocket;
  }

private:
  TRawSocket Raw = NoSocket;
};

// A signal one thread raises to end another thread's waits; it stays raised.
class TStopSignal {
public:
  TStopSignal();
  ~TStopSignal();
  TStopSignal(const TStopSignal&) = delete;
  TStopSignal& operator=(const TStopSignal&) = delete;
  void Raise();
  TRawSocket Handle() const { return Raw; }

private:
  TRawSocket Raw = NoSocket;
};

// A TCP socket bound to 127.0.0.1 on a port the system picks.
TSocket BoundLoopbackSocket();
uint16_t LocalPort(TRawSocket s);
void Listen(TRawSocket s, int backlog);
// The next client, or NoSocket when the accept should simply be tried again.
TRawSocket Accept(TRawSocket listener);

enum class TWaitFor { Reading, Writing };
enum class TReady { Ready, TimedOut, Stopped };
// Waits at most ms for s; a raised stop (when given) ends the wait at once. Throws when the
// wait itself fails.
TReady Wait(TRawSocket s, TWaitFor what, const TStopSignal* stop, int64_t ms);
// Waits at most ms for the stop signal alone: true when it was raised.
bool WaitStop(const TStopSignal& stop, int64_t ms);

// Without blocking: bytes moved, or -1 when the call would block (try again later).
// SendSome throws on a failure; ReceiveSome gives 0 for the peer's close or a reset.
int64_t SendSome(TRawSocket s, const char* data, size_t size);
int64_t ReceiveSome(TRawSocket s, char* buffer, size_t size);

// Orderly close of both directions; an abortive close (the peer sees a reset), which
// closes the socket; a smaller receive or send buffer.
void ShutdownBoth(TRawSocket s);
void ResetAndClose(TRawSocket s);
void SetReceiveBuffer(TRawSocket s, int bytes);
void SetSendBuffer(TRawSocket s, int bytes);

// Whether s blocks; nothing where the platform cannot tell (Windows Sockets cannot).
std::optional<bool> IsBlocking(TRawSocket s);

// A non-blocking socket whose connect to 127.0.0.1:port has started.
TSocket StartLoopbackConnect(uint16_t port);

}  // namespace pstest::net
