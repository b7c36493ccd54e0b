// The socket stack over BSD sockets. This is the only file that reads errno for socket
// calls; it translates every code into its Windows Sockets number once, as it is stored.
#include "PsStack.h"

#include "PsException.h"
#include "PsRetryPosix.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

// The calling thread's last failure, like the per-thread last error of Windows Sockets.
thread_local int32_t ThreadLastError = 0;

// Codes without a case come back unchanged, so a caller can still receive a native errno number.
// EAGAIN needs no case of its own where it has the same value as EWOULDBLOCK, as on Linux.
int32_t WinsockNumberOf(int err) {
  switch (err) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case EPIPE: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    default: return err;
  }
}

// getaddrinfo returns its own codes instead of setting errno, hence a second table. A code without
// a case is passed on as it is.
int32_t ResolverNumberOf(int eai) {
  switch (eai) {
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    // Only for this code does errno hold the cause, so it must be read before another library call
    // can change it.
    case EAI_SYSTEM: return WinsockNumberOf(errno);
    default: return eai;
  }
}

// Stores the translated errno when a call failed, and passes its result on.
int Failed(int result) {
  // Must run straight after the system call, while errno is still that call's. A success leaves
  // the stored number alone, so an older failure stays readable.
  if (result == -1) ThreadLastError = WinsockNumberOf(errno);
  return result;
}

sockaddr_in ToSockaddr(const TPsInAddr& address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // The four address bytes are already in network order and are copied as they stand; only the
  // port is swapped. Port 25 (0x0019) goes out as the bytes 00 19.
  std::memcpy(&sa.sin_addr, address.data(), 4);
  return sa;
}

void FromSockaddr(const sockaddr_in& sa, TPsInAddr& address, uint16_t& port) {
  std::memcpy(address.data(), &sa.sin_addr, 4);
  port = ntohs(sa.sin_port);
}

// The monotonic clock does not jump when the system time is set, so deadlines built on it hold. 5
// s and 250000000 ns give 5250.
int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// An eventfd that becomes readable once signalled; closed with the object.
class TPsWakeupPosix final : public TPsWakeup {
public:
  TPsWakeupPosix() : Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (Fd == -1) {
      const int32_t code = WinsockNumberOf(errno);
      // Throwing here means the destructor does not run, so close is never called with -1.
      throw EPsSocketError(code, TPsStack::SocketErrorText(code));
    }
  }
  ~TPsWakeupPosix() override { ::close(Fd); }
  TPsWakeupPosix(const TPsWakeupPosix&) = delete;
  TPsWakeupPosix& operator=(const TPsWakeupPosix&) = delete;

  void Signal() override {
    TPsWakeup::Signal();
    const uint64_t one = 1;
    // Cannot fail short of a full counter, which a single signal never reaches.
    [[maybe_unused]] const ssize_t r = ::write(Fd, &one, sizeof one);
  }
  int Handle() const { return Fd; }

private:
  int Fd;
};

// Restores a descriptor's file status flags when the scope ends.
class TFlagsRestorer {
public:
  TFlagsRestorer(int fd, int flags) : Fd(fd), Flags(flags) {}
  // Runs after the return value and the thread's error number are settled. Its own result bypasses
  // Failed, so it cannot overwrite the number the caller will read.
  ~TFlagsRestorer() { ::fcntl(Fd, F_SETFL, Flags); }
  TFlagsRestorer(const TFlagsRestorer&) = delete;
  TFlagsRestorer& operator=(const TFlagsRestorer&) = delete;

private:
  int Fd;
  int Flags;
};

int FamilyOf(int family) { return family == PsAfInet ? AF_INET : family; }
int TypeOf(int type) { return type == PsSockStream ? SOCK_STREAM : type; }

// The outcome of a connect that was left in progress and has ended since.
int PendingConnectResult(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  // The call's own result says only whether the option could be read; the connect's outcome
  // arrives in err, and reading it clears it on the socket.
  if (Failed(::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len)) == -1) return -1;
  if (err == 0) return 0;
  // Put into errno so that Failed translates it like a direct failure: ECONNREFUSED ends as 10061.
  errno = err;
  return Failed(-1);
}

class TPsStackPosix final : public TPsStack {
public:
  TPsSocket Socket(int family, int type, int protocol) override {
    const int fd = ::socket(FamilyOf(family), TypeOf(type) | SOCK_CLOEXEC, protocol);
    return Failed(fd) == -1 ? PsInvalidSocket : fd;
  }

  int Bind(TPsSocket s, const TPsInAddr& address, uint16_t port) override {
    const sockaddr_in sa = ToSockaddr(address, port);
    return Failed(::bind(Fd(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa));
  }

  int Connect(TPsSocket s, const TPsInAddr& address, uint16_t port) override {
    const sockaddr_in sa = ToSockaddr(address, port);
    if (::connect(Fd(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
    // An interrupted connect goes on in the background (calling connect again would only
    // answer "already in progress"): wait for its end and take its result.
    if (errno != EINTR) return Failed(-1);
    // A socket turns writable when its connect succeeds, and poll also reports a failed one, so
    // either end finishes the wait.
    pollfd p{Fd(s), POLLOUT, 0};
    const int r = RetryOnInterrupt([&] { return ::poll(&p, 1, -1); });
    return r == -1 ? Failed(-1) : PendingConnectResult(Fd(s));
  }

  std::unique_ptr<TPsWakeup> CreateWakeup() override { return std::make_unique<TPsWakeupPosix>(); }

  // Closing a socket does not end another thread's blocked connect here, so the connect
  // runs non-blocking and waits on the socket and on the wake-up object together.
  int ConnectCancellable(TPsSocket s, const TPsInAddr& address, uint16_t port, TPsWakeup& cancel) override {
    auto* wakeup = dynamic_cast<TPsWakeupPosix*>(&cancel);
    // Another kind of wake-up has no descriptor to poll, so this falls back to the plain connect,
    // which cancel cannot end.
    if (wakeup == nullptr) return Connect(s, address, port);
    const int fd = Fd(s);
    const int flags = ::fcntl(fd, F_GETFL);
    if (Failed(flags) == -1 || Failed(::fcntl(fd, F_SETFL, flags | O_NONBLOCK)) == -1) return -1;
    // Created only once the flags have been changed; from here on each return puts the old ones
    // back, and the caller gets its socket in the mode it had.
    TFlagsRestorer restore(fd, flags);
    const sockaddr_in sa = ToSockaddr(address, port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
    if (errno != EINPROGRESS && errno != EINTR) return Failed(-1);
    pollfd waits[2] = {{fd, POLLOUT, 0}, {wakeup->Handle(), POLLIN, 0}};
    for (;;) {
      const int r = RetryOnInterrupt([&] { return ::poll(waits, 2, -1); });
      if (r == -1) return Failed(-1);
      // Looked at first, so a cancel wins even if the connect ended in the same moment. The socket
      // is not closed here; that stays with the caller.
      if (waits[1].revents != 0) {
        ThreadLastError = PsConnectCancelledError;
        return -1;
      }
      // Errors and hang-ups count too; PendingConnectResult tells success from failure.
      if (waits[0].revents != 0) break;
    }
    return PendingConnectResult(fd);
  }

  int GetSockName(TPsSocket s, TPsInAddr& address, uint16_t& port) override {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int r = Failed(::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&sa), &len));
    // On failure the caller's address and port keep their values.
    if (r == 0) FromSockaddr(sa, address, port);
    return r;
  }

  int GetPeerName(TPsSocket s, TPsInAddr& address, uint16_t& port) override {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int r = Failed(::getpeername(Fd(s), reinterpret_cast<sockaddr*>(&sa), &len));
    if (r == 0) FromSockaddr(sa, address, port);
    return r;
  }

  int Recv(TPsSocket s, void* buffer, int length, int flags) override {
    // A result of 0 is the peer's orderly end of the stream, not an error, and leaves the last
    // error untouched.
    const ssize_t r = RetryOnInterrupt([&] { return ::recv(Fd(s), buffer, static_cast<size_t>(length), flags); });
    return Failed(static_cast<int>(r));
  }

  int Send(TPsSocket s, const void* buffer, int length, int flags) override {
    // MSG_NOSIGNAL: a peer that has gone away gives EPIPE (10058), not a signal.
    const int native = (flags & ~PsSendNoWait) | MSG_NOSIGNAL | ((flags & PsSendNoWait) != 0 ? MSG_DONTWAIT : 0);
    const ssize_t r =
        RetryOnInterrupt([&] { return ::send(Fd(s), buffer, static_cast<size_t>(length), native); });
    return Failed(static_cast<int>(r));
  }

  int Select(TPsSocket s, int32_t timeoutMs) override { return PollFor(s, POLLIN, timeoutMs); }

  int SelectWritable(TPsSocket s, int32_t timeoutMs) override { return PollFor(s, POLLOUT, timeoutMs); }

  // The socket's wait and the wake-up's descriptor in one poll: a cancel ends the wait at
  // once, whatever the time-out.
  int SelectCancellable(TPsSocket s, bool writable, int32_t timeoutMs, TPsWakeup& cancel) override {
    auto* wakeup = dynamic_cast<TPsWakeupPosix*>(&cancel);
    if (wakeup == nullptr) return TPsStack::SelectCancellable(s, writable, timeoutMs, cancel);
    pollfd waits[2] = {{Fd(s), static_cast<short>(writable ? POLLOUT : POLLIN), 0}, {wakeup->Handle(), POLLIN, 0}};
    const int r = PollUntil(waits, 2, timeoutMs);
    if (r == -1) return Failed(r);
    if (waits[1].revents != 0) {
      ThreadLastError = PsConnectCancelledError;
      return -1;
    }
    return r > 0 ? 1 : 0;
  }

  int SetSockOpt(TPsSocket s, int level, int option, const void* value, int length) override {
    return Failed(::setsockopt(Fd(s), level, option, value, static_cast<socklen_t>(length)));
  }

  int GetSockOpt(TPsSocket s, int level, int option, void* value, int& length) override {
    // length is the buffer's size going in and the size of the value coming out, updated only on
    // success.
    socklen_t size = static_cast<socklen_t>(length);
    const int r = Failed(::getsockopt(Fd(s), level, option, value, &size));
    if (r == 0) length = static_cast<int>(size);
    return r;
  }

  int Shutdown(TPsSocket s, int how) override {
    // PsShutSend ends sending, 0 ends receiving, and any other value ends both.
    return Failed(::shutdown(Fd(s), how == PsShutSend ? SHUT_WR : how == 0 ? SHUT_RD : SHUT_RDWR));
  }

  // Not repeated on EINTR: Linux has released the descriptor by then, and a second close could hit
  // one that another thread has just been given.
  int CloseSocket(TPsSocket s) override { return Failed(::close(Fd(s))); }

  int GetHostName(std::string& name) override {
    char buffer[250] = {};
    // The last byte is held back and stays zero, so the text is terminated even if a long name was
    // cut.
    if (Failed(::gethostname(buffer, sizeof buffer - 1)) != 0) return -1;
    name.assign(buffer, strnlen(buffer, sizeof buffer));
    return 0;
  }

  bool LookupHostAddress(const std::string& name, TPsInAddr& address) override {
    addrinfo hints{};
    // Limits the answers to IPv4, which the cast to sockaddr_in and the four-byte copy below
    // depend on.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int r = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (r != 0 || found == nullptr) {
      ThreadLastError = r != 0 ? ResolverNumberOf(r) : 11001;
      return false;
    }
    // Takes the first address of the list only, and copies it before the list is freed.
    std::memcpy(address.data(), &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
    ::freeaddrinfo(found);
    return true;
  }

  // Meaningful only after a failure, and only on the thread that made the failing call, since
  // successes do not reset it.
  int32_t PlatformLastError() override { return ThreadLastError; }

private:
  static int Fd(TPsSocket s) { return static_cast<int>(s); }

  // Waits for events on s (a hang-up or an error counts as ready): 1, 0 on time-out, -1.
  static int PollFor(TPsSocket s, short events, int32_t timeoutMs) {
    pollfd p{Fd(s), events, 0};
    const int r = PollUntil(&p, 1, timeoutMs);
    if (r == -1) return Failed(r);
    return r > 0 ? 1 : 0;
  }

  // poll within timeoutMs in all (WaitForever: no limit), an interrupted call resumed
  // with the time left.
  static int PollUntil(pollfd* waits, nfds_t count, int32_t timeoutMs) {
    const int64_t deadline = timeoutMs == WaitForever ? 0 : NowMs() + timeoutMs;
    return RetryOnInterrupt([&] {
      const int wait = timeoutMs == WaitForever ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
      return ::poll(waits, count, wait);
    });
  }
};

}  // namespace

std::unique_ptr<TPsStack> CreatePlatformStack() { return std::make_unique<TPsStackPosix>(); }
