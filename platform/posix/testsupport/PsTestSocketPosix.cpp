// The test peers' sockets over BSD sockets; the stop signal is an eventfd.
#include "PsTestSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pstest::net {

namespace {

// Gives test peers loopback IPv4 TCP sockets whose reads and sends return at once, so blocking
// happens in Wait. A listener goes through BoundLoopbackSocket, LocalPort and Listen, then Wait
// for reading before Accept; a client starts with StartLoopbackConnect. A raised TStopSignal ends
// a Wait that was given it, which lets another thread stop a peer. Setup failures throw with the
// errno text, while passing conditions come back as NoSocket, -1 or TimedOut.
int Fd(TRawSocket s) { return static_cast<int>(s); }

[[noreturn]] void Fail(const char* call) { throw std::runtime_error(std::string(call) + ": " + std::strerror(errno)); }

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

short EventsOf(TWaitFor what) { return what == TWaitFor::Reading ? POLLIN : POLLOUT; }

}  // namespace

void CloseSocket(TRawSocket s) { ::close(Fd(s)); }

TStopSignal::TStopSignal() : Raw(::eventfd(0, EFD_CLOEXEC)) {
  if (Raw == -1) Fail("eventfd");
}

TStopSignal::~TStopSignal() { ::close(Fd(Raw)); }

// Adds one to the eventfd counter. Wait and WaitStop only poll it and never read it back to zero,
// so the signal stays raised for later waits too.
void TStopSignal::Raise() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t r = ::write(Fd(Raw), &one, sizeof one);
}

TSocket BoundLoopbackSocket() {
  TSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.Get() == -1) Fail("socket");
  // Port 0 lets the kernel pick a free port; LocalPort then tells which.
  const sockaddr_in sa = Loopback(0);
  if (::bind(Fd(s.Get()), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) Fail("bind");
  return s;
}

uint16_t LocalPort(TRawSocket s) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0) Fail("getsockname");
  return ntohs(sa.sin_port);
}

void Listen(TRawSocket s, int backlog) {
  if (::listen(Fd(s), backlog) != 0) Fail("listen");
}

TRawSocket Accept(TRawSocket listener) {
  const int client = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (client != -1) return client;
  // An interrupted call, an empty queue or a client that gave up before being accepted yields
  // NoSocket, so the listener can carry on.
  if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) Fail("accept");
  return NoSocket;
}

TReady Wait(TRawSocket s, TWaitFor what, const TStopSignal* stop, int64_t ms) {
  // poll skips a negative descriptor, so -1 stands for no stop signal.
  pollfd waits[2] = {{Fd(s), EventsOf(what), 0}, {stop != nullptr ? Fd(stop->Handle()) : -1, POLLIN, 0}};
  const int r = ::poll(waits, stop != nullptr ? 2 : 1, static_cast<int>(ms));
  // An interrupted wait reports TimedOut before ms has passed.
  if (r < 0 && errno == EINTR) return TReady::TimedOut;
  if (r < 0) Fail("poll");
  // Checked first, so a stop wins over a socket that is ready at the same moment.
  if (stop != nullptr && waits[1].revents != 0) return TReady::Stopped;
  return r > 0 ? TReady::Ready : TReady::TimedOut;
}

bool WaitStop(const TStopSignal& stop, int64_t ms) {
  pollfd wait{Fd(stop.Handle()), POLLIN, 0};
  return ::poll(&wait, 1, static_cast<int>(ms)) > 0;
}

int64_t SendSome(TRawSocket s, const char* data, size_t size) {
  // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE failure instead of a SIGPIPE that
  // would end the process.
  const ssize_t n = ::send(Fd(s), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return -1;
  if (n < 0) Fail("send failed");
  return n;
}

int64_t ReceiveSome(TRawSocket s, char* buffer, size_t size) {
  const ssize_t n = ::recv(Fd(s), buffer, size, MSG_DONTWAIT);
  // -1 means nothing to read yet; 0 means the stream has ended.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return -1;
  return n < 0 ? 0 : n;  // a reset ends the stream like a close
}

void ShutdownBoth(TRawSocket s) { ::shutdown(Fd(s), SHUT_RDWR); }

void ResetAndClose(TRawSocket s) {
  // Lingering for zero seconds makes close drop unsent data and send a reset instead of an orderly
  // end.
  const linger hard{1, 0};
  ::setsockopt(Fd(s), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(Fd(s));
}

void SetReceiveBuffer(TRawSocket s, int bytes) { ::setsockopt(Fd(s), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

void SetSendBuffer(TRawSocket s, int bytes) { ::setsockopt(Fd(s), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes); }

std::optional<bool> IsBlocking(TRawSocket s) {
  const int flags = ::fcntl(Fd(s), F_GETFL);
  if (flags == -1) Fail("fcntl");
  return (flags & O_NONBLOCK) == 0;
}

TSocket StartLoopbackConnect(uint16_t port) {
  TSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (s.Get() == -1) Fail("socket");
  const sockaddr_in sa = Loopback(port);
  // A non-blocking connect usually reports EINPROGRESS; the socket turns writable once the attempt
  // is decided.
  if (::connect(Fd(s.Get()), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) Fail("connect");
  return s;
}

}  // namespace pstest::net
