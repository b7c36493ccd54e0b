// The test peers' sockets over Windows Sockets 2. The stop signal is a loopback datagram
// socket that sends itself one byte, so that select waits on it beside the peer's socket.
#include "PsTestSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <stdexcept>

namespace pstest::net {

namespace {

SOCKET Sock(TRawSocket s) { return static_cast<SOCKET>(s); }

// Call it directly after the failed call: another Windows Sockets call in between could replace
// the error code read here.
[[noreturn]] void Fail(const char* call) {
  throw std::runtime_error(std::string(call) + ": Windows Sockets error " + std::to_string(::WSAGetLastError()));
}

void StartWinsock() {
  // The static runs WSAStartup once, even with several threads, and keeps its result, so after a
  // failure each later call throws too.
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) throw std::runtime_error("WSAStartup failed");
}

// Port and address go in network byte order. Port 0, as BindLoopback passes it, lets the system
// pick a free port, which LocalPort then reads back.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = ::htons(port);
  sa.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  return sa;
}

TSocket NewSocket(int type, int protocol) {
  StartWinsock();
  TSocket s(static_cast<TRawSocket>(::socket(AF_INET, type, protocol)));
  if (Sock(s.Get()) == INVALID_SOCKET) Fail("socket");
  return s;
}

void BindLoopback(TRawSocket s) {
  const sockaddr_in sa = Loopback(0);
  if (::bind(Sock(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) Fail("bind");
}

void SetBlocking(TRawSocket s, bool blocking) {
  // FIONBIO takes 1 for non-blocking, the reverse of the parameter.
  u_long nonBlocking = blocking ? 0 : 1;
  ::ioctlsocket(Sock(s), FIONBIO, &nonBlocking);
}

bool WouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }

// Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us. A limit of 0
// makes select poll and return at once.
timeval Limit(int64_t ms) { return timeval{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000}; }

}  // namespace

void CloseSocket(TRawSocket s) { ::closesocket(Sock(s)); }

TStopSignal::TStopSignal() {
  TSocket s = NewSocket(SOCK_DGRAM, IPPROTO_UDP);
  BindLoopback(s.Get());
  // Ownership moves to Raw after the bind has succeeded. If the constructor throws earlier, the
  // destructor does not run, so the handle must still belong to the local TSocket.
  Raw = s.Release();
}

TStopSignal::~TStopSignal() { ::closesocket(Sock(Raw)); }

// Neither Wait nor WaitStop reads the byte, so once it has arrived the signal stays raised for
// later waits as well.
void TStopSignal::Raise() {
  const sockaddr_in self = Loopback(LocalPort(Raw));
  ::sendto(Sock(Raw), "!", 1, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self);
}

TSocket BoundLoopbackSocket() {
  TSocket s = NewSocket(SOCK_STREAM, IPPROTO_TCP);
  BindLoopback(s.Get());
  return s;
}

uint16_t LocalPort(TRawSocket s) {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (::getsockname(Sock(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0) Fail("getsockname");
  return ::ntohs(sa.sin_port);
}

void Listen(TRawSocket s, int backlog) {
  if (::listen(Sock(s), backlog) != 0) Fail("listen");
}

TRawSocket Accept(TRawSocket listener) {
  const SOCKET client = ::accept(Sock(listener), nullptr, nullptr);
  if (client != INVALID_SOCKET) return static_cast<TRawSocket>(client);
  const int code = ::WSAGetLastError();
  // These codes mean that no connection is there to take now, for instance because the client
  // reset it before it was accepted. They give NoSocket; other errors throw.
  if (code != WSAEWOULDBLOCK && code != WSAEINTR && code != WSAECONNRESET) Fail("accept");
  return NoSocket;
}

TReady Wait(TRawSocket s, TWaitFor what, const TStopSignal* stop, int64_t ms) {
  fd_set readable;
  fd_set writable;
  fd_set failed;  // a connect that failed shows here, not as writable
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(Sock(s), what == TWaitFor::Reading ? &readable : &writable);
  if (what == TWaitFor::Writing) FD_SET(Sock(s), &failed);
  if (stop != nullptr) FD_SET(Sock(stop->Handle()), &readable);
  timeval limit = Limit(ms);
  // Windows ignores the first argument, which is the highest descriptor plus one elsewhere. The
  // call leaves in the sets just the sockets that are ready.
  const int r = ::select(0, &readable, &writable, &failed, &limit);
  if (r == SOCKET_ERROR) Fail("select");
  // Tested first, so a stop wins when the peer's socket is ready at the same moment.
  if (stop != nullptr && FD_ISSET(Sock(stop->Handle()), &readable)) return TReady::Stopped;
  // A failed connect also counts as Ready; the caller meets the error in its next call on the
  // socket.
  return r > 0 ? TReady::Ready : TReady::TimedOut;
}

bool WaitStop(const TStopSignal& stop, int64_t ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(Sock(stop.Handle()), &readable);
  timeval limit = Limit(ms);
  // A time-out gives 0 and an error -1, so both return false.
  return ::select(0, &readable, nullptr, nullptr, &limit) > 0;
}

// Returns the bytes taken, which may be fewer than size, or -1 when the send buffer is full. The
// socket is non-blocking just for the one call. As send takes an int, a request of 3 GiB is cut to
// 1073741824 bytes.
int64_t SendSome(TRawSocket s, const char* data, size_t size) {
  SetBlocking(s, false);
  const int n = ::send(Sock(s), data, static_cast<int>(size > (1 << 30) ? (1 << 30) : size), 0);
  // The error code is read before SetBlocking makes another Windows Sockets call that could change
  // it.
  const bool wouldBlock = n == SOCKET_ERROR && WouldBlock();
  if (n == SOCKET_ERROR && !wouldBlock) Fail("send failed");
  SetBlocking(s, true);
  return wouldBlock ? -1 : n;
}

// Returns -1 when nothing has arrived yet and 0 at the end of the stream, so callers must keep the
// two apart.
int64_t ReceiveSome(TRawSocket s, char* buffer, size_t size) {
  SetBlocking(s, false);
  const int n = ::recv(Sock(s), buffer, static_cast<int>(size > (1 << 30) ? (1 << 30) : size), 0);
  const bool wouldBlock = n == SOCKET_ERROR && WouldBlock();
  SetBlocking(s, true);
  if (wouldBlock) return -1;
  return n == SOCKET_ERROR ? 0 : n;  // a reset ends the stream like a close
}

void ShutdownBoth(TRawSocket s) { ::shutdown(Sock(s), SD_BOTH); }

void ResetAndClose(TRawSocket s) {
  // Lingering switched on with a time of zero makes closesocket drop unsent data and send a reset
  // instead of an orderly close.
  const linger hard{1, 0};
  ::setsockopt(Sock(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
  ::closesocket(Sock(s));
}

void SetReceiveBuffer(TRawSocket s, int bytes) {
  ::setsockopt(Sock(s), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

void SetSendBuffer(TRawSocket s, int bytes) {
  ::setsockopt(Sock(s), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

// Windows Sockets has no call that reports the blocking mode, hence no answer.
std::optional<bool> IsBlocking(TRawSocket) { return std::nullopt; }

TSocket StartLoopbackConnect(uint16_t port) {
  TSocket s = NewSocket(SOCK_STREAM, IPPROTO_TCP);
  SetBlocking(s.Get(), false);
  const sockaddr_in sa = Loopback(port);
  // A non-blocking connect normally reports WSAEWOULDBLOCK while it is under way. Its outcome
  // shows later through Wait with TWaitFor::Writing, and the socket is returned still
  // non-blocking.
  if (::connect(Sock(s.Get()), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 && !WouldBlock()) Fail("connect");
  return s;
}

}  // namespace pstest::net
