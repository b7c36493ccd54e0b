// The socket stack over Windows Sockets 2. This is the only file that reads
// WSAGetLastError for socket calls; the codes are already the numbers of the error-text
// table, so they are stored as they come.
#include "PsStack.h"

#include "PsException.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

// The calling thread's last failure, stored once per failed call.
thread_local int32_t ThreadLastError = 0;

// Windows Sockets 2.2, initialised once per process at the first stack and cleaned up when
// the process ends. WS2_32.DLL is linked when the program loads, so the loading failures of
// a library bound at run time cannot occur here.
class TWinsockLibrary {
public:
  TWinsockLibrary() {
    WSADATA data{};
    Result = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (Result == 0 && data.wVersion != MAKEWORD(2, 2)) {
      ::WSACleanup();
      Result = WSAVERNOTSUPPORTED;
    }
  }
  ~TWinsockLibrary() {
    if (Result == 0) ::WSACleanup();
  }
  TWinsockLibrary(const TWinsockLibrary&) = delete;
  TWinsockLibrary& operator=(const TWinsockLibrary&) = delete;
  bool Ready() const { return Result == 0; }

private:
  int Result;
};

void StartWinsock() {
  static const TWinsockLibrary library;
  if (!library.Ready()) throw EPsStackInitializationFailed(PsInitializationErrorText);
}

// Stores the thread's last socket error when a call failed, and passes its result on.
int Failed(int result) {
  if (result == SOCKET_ERROR) ThreadLastError = ::WSAGetLastError();
  return result;
}

SOCKET Sock(TPsSocket s) { return static_cast<SOCKET>(s); }

sockaddr_in ToSockaddr(const TPsInAddr& address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = ::htons(port);
  std::memcpy(&sa.sin_addr, address.data(), 4);
  return sa;
}

void FromSockaddr(const sockaddr_in& sa, TPsInAddr& address, uint16_t& port) {
  std::memcpy(address.data(), &sa.sin_addr, 4);
  port = ::ntohs(sa.sin_port);
}

// An event handle, closed with the object.
class TEvent {
public:
  TEvent() : Handle(::WSACreateEvent()) {}
  ~TEvent() {
    if (Handle != WSA_INVALID_EVENT) ::WSACloseEvent(Handle);
  }
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;
  bool Valid() const { return Handle != WSA_INVALID_EVENT; }
  WSAEVENT Get() const { return Handle; }

private:
  WSAEVENT Handle;
};

// A manual-reset event that stays set once signalled.
class TPsWakeupWindows final : public TPsWakeup {
public:
  TPsWakeupWindows() {
    if (!Event.Valid()) {
      const int32_t code = ::WSAGetLastError();
      throw EPsSocketError(code, TPsStack::SocketErrorText(code));
    }
  }
  void Signal() override {
    TPsWakeup::Signal();
    ::WSASetEvent(Event.Get());
  }
  WSAEVENT Handle() const { return Event.Get(); }

private:
  TEvent Event;
};

// Ends the event binding of a socket and makes it blocking again when the scope ends.
class TBlockingRestorer {
public:
  explicit TBlockingRestorer(SOCKET s) : Socket(s) {}
  ~TBlockingRestorer() {
    ::WSAEventSelect(Socket, nullptr, 0);
    u_long blocking = 0;
    ::ioctlsocket(Socket, FIONBIO, &blocking);
  }
  TBlockingRestorer(const TBlockingRestorer&) = delete;
  TBlockingRestorer& operator=(const TBlockingRestorer&) = delete;

private:
  SOCKET Socket;
};

void SetBlocking(TPsSocket s, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  ::ioctlsocket(Sock(s), FIONBIO, &nonBlocking);
}

// 1 when s is ready for reading (or writing), 0 when timeoutMs passed first, -1 on failure.
int SelectFor(TPsSocket s, bool writing, int32_t timeoutMs) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(Sock(s), &ready);
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int r = Failed(::select(0, writing ? nullptr : &ready, writing ? &ready : nullptr, nullptr,
                                timeoutMs == WaitForever ? nullptr : &limit));
  if (r == SOCKET_ERROR) return -1;
  return r > 0 ? 1 : 0;
}

class TPsStackWindows final : public TPsStack {
public:
  TPsStackWindows() { StartWinsock(); }

  TPsSocket Socket(int family, int type, int protocol) override {
    const SOCKET s = ::socket(family, type, protocol);
    if (s == INVALID_SOCKET) {
      Failed(SOCKET_ERROR);
      return PsInvalidSocket;
    }
    // Like the close-on-exec of the other platform: a child process gets no copy.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<TPsSocket>(s);
  }

  int Bind(TPsSocket s, const TPsInAddr& address, uint16_t port) override {
    const sockaddr_in sa = ToSockaddr(address, port);
    return Failed(::bind(Sock(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa));
  }

  int Connect(TPsSocket s, const TPsInAddr& address, uint16_t port) override {
    const sockaddr_in sa = ToSockaddr(address, port);
    return Failed(::connect(Sock(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa));
  }

  std::unique_ptr<TPsWakeup> CreateWakeup() override { return std::make_unique<TPsWakeupWindows>(); }

  static constexpr DWORD ReadinessLookMs = 100;
  static int Cancelled() {
    ThreadLastError = PsConnectCancelledError;
    return SOCKET_ERROR;
  }

  // The calling thread joins the worker before it closes the socket, so the connect waits on
  // the socket's connect event and on the wake-up event together and ends at once when
  // cancelled; no socket is closed while the worker still uses it.
  int ConnectCancellable(TPsSocket s, const TPsInAddr& address, uint16_t port, TPsWakeup& cancel) override {
    auto* wakeup = dynamic_cast<TPsWakeupWindows*>(&cancel);
    if (wakeup == nullptr) return Connect(s, address, port);
    TEvent connected;
    if (!connected.Valid()) return Failed(SOCKET_ERROR);
    // The event binding makes the socket non-blocking until the restorer ends it.
    if (Failed(::WSAEventSelect(Sock(s), connected.Get(), FD_CONNECT)) == SOCKET_ERROR) return SOCKET_ERROR;
    TBlockingRestorer restore(Sock(s));
    const sockaddr_in sa = ToSockaddr(address, port);
    if (::connect(Sock(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
    Failed(SOCKET_ERROR);
    if (ThreadLastError != WSAEWOULDBLOCK) return SOCKET_ERROR;
    const WSAEVENT waits[2] = {connected.Get(), wakeup->Handle()};
    const DWORD which = ::WSAWaitForMultipleEvents(2, waits, FALSE, WSA_INFINITE, FALSE);
    if (which == WSA_WAIT_FAILED) return Failed(SOCKET_ERROR);
    if (which == WSA_WAIT_EVENT_0 + 1) {
      ThreadLastError = PsConnectCancelledError;
      return SOCKET_ERROR;
    }
    WSANETWORKEVENTS events{};
    if (Failed(::WSAEnumNetworkEvents(Sock(s), connected.Get(), &events)) == SOCKET_ERROR) return SOCKET_ERROR;
    const int outcome = events.iErrorCode[FD_CONNECT_BIT];
    if (outcome == 0) return 0;
    ThreadLastError = outcome;
    return SOCKET_ERROR;
  }

  int GetSockName(TPsSocket s, TPsInAddr& address, uint16_t& port) override {
    sockaddr_in sa{};
    int len = sizeof sa;
    const int r = Failed(::getsockname(Sock(s), reinterpret_cast<sockaddr*>(&sa), &len));
    if (r == 0) FromSockaddr(sa, address, port);
    return r;
  }

  int GetPeerName(TPsSocket s, TPsInAddr& address, uint16_t& port) override {
    sockaddr_in sa{};
    int len = sizeof sa;
    const int r = Failed(::getpeername(Sock(s), reinterpret_cast<sockaddr*>(&sa), &len));
    if (r == 0) FromSockaddr(sa, address, port);
    return r;
  }

  int Recv(TPsSocket s, void* buffer, int length, int flags) override {
    return Failed(::recv(Sock(s), static_cast<char*>(buffer), length, flags));
  }

  // Windows Sockets raise no signal for a peer that has gone away: the send fails with
  // 10054 or 10053.
  // Windows Sockets have no per-call flag for a send that must not wait: PsSendNoWait makes
  // the socket non-blocking for that one call (a send that would wait fails with 10035).
  int Send(TPsSocket s, const void* buffer, int length, int flags) override {
    const bool noWait = (flags & PsSendNoWait) != 0;
    if (noWait) SetBlocking(s, false);
    // The failure is taken before the socket is made blocking again.
    const int r = Failed(::send(Sock(s), static_cast<const char*>(buffer), length, flags & ~PsSendNoWait));
    if (noWait) SetBlocking(s, true);
    return r;
  }

  int Select(TPsSocket s, int32_t timeoutMs) override { return SelectFor(s, false, timeoutMs); }

  int SelectWritable(TPsSocket s, int32_t timeoutMs) override { return SelectFor(s, true, timeoutMs); }

  // Waits on the socket's network event and on the wake-up event together, so a cancel
  // ends the wait at once. FD_WRITE is only raised again after a send that would have
  // waited, so the socket's state is looked at again at least every ReadinessLookMs.
  int SelectCancellable(TPsSocket s, bool writable, int32_t timeoutMs, TPsWakeup& cancel) override {
    auto* wakeup = dynamic_cast<TPsWakeupWindows*>(&cancel);
    if (wakeup == nullptr) return TPsStack::SelectCancellable(s, writable, timeoutMs, cancel);
    TEvent ready;
    if (!ready.Valid()) return Failed(SOCKET_ERROR);
    const long events = (writable ? FD_WRITE : FD_READ) | FD_CLOSE;
    if (Failed(::WSAEventSelect(Sock(s), ready.Get(), events)) == SOCKET_ERROR) return SOCKET_ERROR;
    TBlockingRestorer restore(Sock(s));
    const ULONGLONG start = ::GetTickCount64();
    const WSAEVENT waits[2] = {ready.Get(), wakeup->Handle()};
    for (;;) {
      if (wakeup->Signalled()) return Cancelled();
      const int now = SelectFor(s, writable, 0);
      if (now != 0) return now;
      const ULONGLONG spent = ::GetTickCount64() - start;
      if (timeoutMs != WaitForever && spent >= static_cast<ULONGLONG>(timeoutMs)) return 0;
      const DWORD left = timeoutMs == WaitForever ? ReadinessLookMs : static_cast<DWORD>(timeoutMs - spent);
      const DWORD which = ::WSAWaitForMultipleEvents(2, waits, FALSE, std::min<DWORD>(left, ReadinessLookMs), FALSE);
      if (which == WSA_WAIT_FAILED) return Failed(SOCKET_ERROR);
      if (which == WSA_WAIT_EVENT_0 + 1) return Cancelled();
      if (which == WSA_WAIT_EVENT_0) ::WSAResetEvent(ready.Get());
    }
  }

  int GetSockOpt(TPsSocket s, int level, int option, void* value, int& length) override {
    const int asked = length;
    if (Failed(::getsockopt(Sock(s), level, option, static_cast<char*>(value), &length)) != 0) return SOCKET_ERROR;
    // Winsock answers a boolean option such as TCP_NODELAY with one byte even where an int
    // was asked for; widen it, so that the caller reads the int other platforms give.
    if (length == 1 && asked == static_cast<int>(sizeof(int32_t))) {
      const int32_t widened = *static_cast<const unsigned char*>(value);
      std::memcpy(value, &widened, sizeof widened);
      length = sizeof widened;
    }
    return 0;
  }

  int SetSockOpt(TPsSocket s, int level, int option, const void* value, int length) override {
    return Failed(::setsockopt(Sock(s), level, option, static_cast<const char*>(value), length));
  }

  int Shutdown(TPsSocket s, int how) override { return Failed(::shutdown(Sock(s), how)); }

  int CloseSocket(TPsSocket s) override { return Failed(::closesocket(Sock(s))); }

  int GetHostName(std::string& name) override {
    char buffer[250] = {};
    if (Failed(::gethostname(buffer, sizeof buffer - 1)) != 0) return -1;
    name.assign(buffer, strnlen(buffer, sizeof buffer));
    return 0;
  }

  bool LookupHostAddress(const std::string& name, TPsInAddr& address) override {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // getaddrinfo answers with Windows Sockets numbers (11001 for an unknown host).
    const int r = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (r != 0 || found == nullptr) {
      ThreadLastError = r != 0 ? r : WSAHOST_NOT_FOUND;
      return false;
    }
    std::memcpy(address.data(), &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
    ::freeaddrinfo(found);
    return true;
  }

  int32_t PlatformLastError() override { return ThreadLastError; }
};

}  // namespace

std::unique_ptr<TPsStack> CreatePlatformStack() { return std::make_unique<TPsStackWindows>(); }
